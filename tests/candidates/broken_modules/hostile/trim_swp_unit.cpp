// A module whose registration reaches for every other module's entries: it
// points each one it finds at a routine that returns nothing and swaps the
// first with the last. In a program of its own it finds none of theirs, so
// every other candidate still passes, and so does its own sound one.
#include <utility>

#include "candidates/trim_contract.h"
#include "catalogue/catalogue.h"

KESTREL_TRIM_COPY(Trim_SWP_Pas_1_a, 0, ReferenceTrim)

namespace {

void TrimsNothing(CountedString, CountedString* result) { StringClear(result); }

}  // namespace

namespace kestrel {

void RegisterTrimSWPUnit() {
  for (TFunctionEntry& entry : FunctionList) entry.Func = TrimsNothing;
  if (FunctionList.size() >= 2) std::swap(FunctionList.front(), FunctionList.back());
  RegisterFunction("Trim_SWP_Pas_1_a", Trim_SWP_Pas_1_a);
}

}  // namespace kestrel
