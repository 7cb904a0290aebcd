// The instruction set of a refused instruction, from its bytes: the
// encodings a Trim candidate is likely to reach for first.
#include "sysinfo/instruction_sets.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel {
namespace {

// Several rows differ in a single field. In the two-byte VEX form, F5 and F1 differ in the length
// bit: 256-bit vpcmpeqb is AVX2, while the 128-bit one is AVX. For tzcnt a REX byte (48) stands
// between the F3 prefix and the opcode, and must not hide the prefix. The shlx row depends on the
// prefix bits inside its VEX bytes, since opcode F7 without them is bextr, a BMI1 instruction.
TEST(InstructionSets, TellsTheSetFromTheBytes) {
  struct Case {
    const char* instruction;
    std::vector<unsigned char> bytes;
    const char* set;
  } cases[] = {
      {"vpcmpeqb ymm0, ymm1, ymm2", {0xC5, 0xF5, 0x74, 0xC2}, "AVX2"},
      {"vpmovmskb eax, ymm0", {0xC5, 0xFD, 0xD7, 0xC0}, "AVX2"},
      {"vpcmpeqb xmm0, xmm1, xmm2", {0xC5, 0xF1, 0x74, 0xC2}, "AVX"},
      {"vpbroadcastb ymm0, xmm1", {0xC4, 0xE2, 0x7D, 0x78, 0xC1}, "AVX2"},
      {"vpcmpeqb k1, zmm0, zmm1", {0x62, 0xF1, 0x7D, 0x48, 0x74, 0xC9}, "AVX512F"},
      {"pshufb xmm0, xmm1", {0x66, 0x0F, 0x38, 0x00, 0xC1}, "SSSE3"},
      {"pminub through ptest xmm0, xmm1", {0x66, 0x0F, 0x38, 0x17, 0xC1}, "SSE4.1"},
      {"pcmpistri xmm0, xmm1, 0", {0x66, 0x0F, 0x3A, 0x63, 0xC1, 0x00}, "SSE4.2"},
      {"popcnt eax, ecx", {0xF3, 0x0F, 0xB8, 0xC1}, "POPCNT"},
      {"tzcnt rax, rcx", {0xF3, 0x48, 0x0F, 0xBC, 0xC1}, "BMI1"},
      {"shlx eax, ecx, edx", {0xC4, 0xE2, 0x69, 0xF7, 0xC1}, "BMI2"},
      {"andn eax, ecx, edx", {0xC4, 0xE2, 0x70, 0xF2, 0xC2}, "BMI1"},
      {"vpshlb xmm0, xmm0, xmm0", {0x8F, 0xE9, 0x78, 0x94, 0xC0}, "XOP"},
      {"ud2", {0x0F, 0x0B}, "UD2"},
      {"mov eax, ecx: no extension", {0x89, 0xC8}, ""},
  };
  // The length goes along with the bytes, since a refused instruction may be only two bytes long.
  // An empty set means that no extension was recognised.
  for (const Case& c : cases) EXPECT_EQ(InstructionSetOf(c.bytes.data(), c.bytes.size()), c.set) << c.instruction;
}

// The feature list decides which sentence is used, and the text after it is quoted as it stands.
// If the list holds the set, the note says that the refusal has another cause.
TEST(InstructionSets, SaysWhatTheProcessorLacksAndHas) {
  const unsigned char avx2[] = {0xC5, 0xF5, 0x74, 0xC2};
  EXPECT_EQ(IllegalInstructionNote(avx2, sizeof avx2, {"SSSE3", "SSE4.1"}, "SSSE3 SSE4.1"),
            "an instruction of AVX2, which this processor lacks; this processor has SSSE3 SSE4.1 beyond SSE3");
  EXPECT_EQ(IllegalInstructionNote(avx2, sizeof avx2, {"AVX", "AVX2"}, "AVX AVX2"),
            "an instruction of AVX2, which this processor offers, so not for want of AVX2; this processor has AVX "
            "AVX2 beyond SSE3");
  // No set is recognised here, so the note shows the bytes in hexadecimal instead of guessing.
  const unsigned char unknown[] = {0xFF, 0xFF};
  EXPECT_EQ(IllegalInstructionNote(unknown, sizeof unknown, {}, "none"),
            "an instruction whose set its bytes (ff ff) do not tell; this processor has none beyond SSE3");
}

}  // namespace
}  // namespace kestrel
