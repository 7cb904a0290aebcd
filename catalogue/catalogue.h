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
  // The routine, where it is in this process: in the candidates' program,
  // and in tests that run candidates in their own process. The workbench
  // holds none.
  TrimFunction Func = nullptr;
  // The alignment digit as the candidates' program measured it; 0: from Func.
  char Digit = 0;
  // A hash of the candidate module's code, taken by the build: two
  // versions of one name differ in it. Empty where unknown.
  std::string Fingerprint;
  // The candidates' program that holds the routine (its module's); empty:
  // the one program the workbench was pointed at.
  std::string Program;
  // The name the candidates' program knows the routine by, where it is not
  // Name (stand-ins of tests); empty: Name.
  std::string ProgramName;
};

// The alignment digit of an entry.
char EntryDigit(const TFunctionEntry& entry);
// The name a work request gives for an entry.
const std::string& ProgramNameOf(const TFunctionEntry& entry);

// Whether a name follows the grammar routine_author_class_version_letter:
// "Trim", an author code and a class tag of letters and digits, a version
// number, a copy letter a to d.
bool FollowsNameGrammar(const std::string& name);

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
