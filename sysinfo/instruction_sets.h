// Which instruction set an instruction belongs to, from its bytes: for the
// text of an illegal instruction a candidate ran, beside what this
// processor offers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrel {

// The feature name of the instruction set the instruction at code (n bytes)
// needs, in the names the processor's features are listed by ("SSSE3",
// "SSE4.1", "SSE4.2", "POPCNT", "AVX", "AVX2", "BMI1", "BMI2", "FMA",
// "AVX512F", ...), "UD2" for the instruction that is always illegal, or ""
// when the bytes do not tell.
std::string InstructionSetOf(const unsigned char* code, std::size_t n);

// The sentence that follows the fault's own text for an illegal instruction:
// the set it needs and whether this processor lacks it, and what the
// processor has beyond SSE3 (`has`, in the features' names; `has_text` as
// they are shown).
std::string IllegalInstructionNote(const unsigned char* code, std::size_t n, const std::vector<std::string>& has,
                                   const std::string& has_text);

}  // namespace kestrel
