// A small catalogue of stand-in candidates for the command tests, installed
// in place of the registry for the life of a ScopedCatalogue.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"

namespace kestrel::testing {

// Correct trims whose entry addresses are 0, 4, 8 and 12 modulo 16: their
// alignment digits are 0, 4, 8 and C.
extern "C" void StandInTrimAt0(CountedString s, CountedString* result);
extern "C" void StandInTrimAt4(CountedString s, CountedString* result);
extern "C" void StandInTrimAt8(CountedString s, CountedString* result);
extern "C" void StandInTrimAt12(CountedString s, CountedString* result);
// A second correct trim at offset 0, to give two copies the same digit.
extern "C" void StandInTwinAt0(CountedString s, CountedString* result);
// A broken trim at offset 4 (digit 4): hands back its input untrimmed.
extern "C" void StandInNoTrimAt4(CountedString s, CountedString* result);
// Throws std::runtime_error("stand-in raised") on every call.
extern "C" void StandInThrows(CountedString s, CountedString* result);
// Writes into read-only memory: a fault, not an exception.
extern "C" void StandInFaults(CountedString s, CountedString* result);
// Counts its calls in StandInCalls and checks that it is handed the result
// of its previous call each time (StandInResultMismatches counts the rest;
// reset StandInLastResult to null where a fresh result variable begins).
extern "C" void StandInCounting(CountedString s, CountedString* result);
// A sound trim that, at its first call with a string in a process, prints
// "where: stack 0x…, input 0x…": the address of a variable of its own and
// of the string it was handed, to show a child's layout.
extern "C" void StandInTellsWhere(CountedString s, CountedString* result);
extern long StandInCalls;
extern long StandInResultMismatches;
extern CountedString StandInLastResult;

// Every fixture routine (stand-ins, hostile and broken candidates) under
// the name the fixture candidates' program registers it by: its symbol's
// name, as "StandInTrimAt0" or "HostileAborts".
const std::vector<std::pair<std::string, TrimFunction>>& FixtureRoutines();

// Saves FunctionList and CurrentFunction, installs the given entries (in
// this order, unsorted) and restores both when it goes. An entry whose
// routine is a fixture gets the name the fixture program knows it by.
class ScopedCatalogue {
 public:
  explicit ScopedCatalogue(std::vector<TFunctionEntry> entries);
  ~ScopedCatalogue();
  ScopedCatalogue(const ScopedCatalogue&) = delete;
  ScopedCatalogue& operator=(const ScopedCatalogue&) = delete;

 private:
  std::vector<TFunctionEntry> saved_list_;
  TrimFunction saved_current_;
};

}  // namespace kestrel::testing
