// The registry of Trim candidates: registration, the name grammar
// routine_author_class_version_letter, the three-phase ordering and the
// alignment digit that report lines carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "candidates/trim_contract.h"

namespace kestrel {

struct TFunctionEntry {
  std::string Name;
  TrimFunction Func = nullptr;
};

// Grows by one entry per registration; nothing is validated or removed.
extern std::vector<TFunctionEntry> FunctionList;
// The selected candidate; written only by the selection-change handler.
extern TrimFunction CurrentFunction;

// RegisterFunction (declared with the candidate interface in
// candidates/trim_contract.h) appends to FunctionList.

// 1-based position of the n-th ch in s counted from position start; 0 if none.
int NthCharPos(char ch, const std::string& s, int n, int start);
std::string ExtractAuthorCode(const std::string& name);
std::string ExtractClassTag(const std::string& name);
// Throws ConversionError "'%s' is not a valid integer value".
int32_t ExtractVersionNumber(const std::string& name);
void SwapFunctionEntries(std::size_t i, std::size_t j);
// Version, then class rank, then author code, each phase a stable bubble sort
// to a fixed point. Fails on a bad version field with the registry as far as
// it got.
void SortFunctionList();

// Rank of a class tag (case-insensitive), or -1 for an unranked tag.
int ClassRank(const std::string& tag);

// The entry address modulo 16 as one upper-case hexadecimal digit.
char AlignmentDigit(TrimFunction func);

}  // namespace kestrel
