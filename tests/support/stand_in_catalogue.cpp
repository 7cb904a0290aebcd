/*
 * Supplies the trim routines that the command tests run in place of real candidates, and swaps
 * them into the global catalogue for a scope. Sound and non-trimming bodies are stamped out at
 * chosen code offsets, while other routines throw, fault, count their calls or print addresses.
 * FixtureRoutines gathers these with the hostile, broken and contract-breaking fixtures into one
 * table of names and entry points. ScopedCatalogue looks its entries up in that table by function
 * pointer to name them, then replaces FunctionList and CurrentFunction until its destructor puts
 * them back.
 */
#include "support/stand_in_catalogue.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "candidates/trim_contract.h"
#include "support/broken_candidates.h"
#include "support/hostile_candidates.h"

namespace kestrel::testing {

long StandInCalls = 0;
long StandInResultMismatches = 0;
// Starts null to match a result variable that is still null, so the first counted call is no
// mismatch.
CountedString StandInLastResult = nullptr;

namespace {

KESTREL_TRIM_BODY TrimBody(CountedString s, CountedString* result) { ReferenceTrim(s, result); }

// The twin differs in one instruction, so that no pass folds it into the
// copy at offset 0 and both keep their own address.
KESTREL_TRIM_BODY TwinBody(CountedString s, CountedString* result) {
  asm volatile("nop");
  ReferenceTrim(s, result);
}

KESTREL_TRIM_BODY NoTrimBody(CountedString s, CountedString* result) { StringAssign(result, s); }

}  // namespace

// The second argument is the entry address modulo 16, the third the body; copies of one body
// differ only in where they start.
KESTREL_TRIM_COPY(StandInNoTrimAt4, 4, NoTrimBody)
KESTREL_TRIM_COPY(StandInTrimAt0, 0, TrimBody)
KESTREL_TRIM_COPY(StandInTrimAt4, 4, TrimBody)
KESTREL_TRIM_COPY(StandInTrimAt8, 8, TrimBody)
KESTREL_TRIM_COPY(StandInTrimAt12, 12, TrimBody)
KESTREL_TRIM_COPY(StandInTwinAt0, 0, TwinBody)

extern "C" void StandInThrows(CountedString, CountedString*) {
  throw std::runtime_error("stand-in raised");
}

extern "C" void StandInFaults(CountedString, CountedString*) {
  // Writes into a literal in read-only memory: a fault the sanitizers leave
  // to the fault guard.
  static constexpr auto kReadOnly = MakeLiteral("A");
  // The volatile pointer keeps the compiler from dropping a store that nothing reads back.
  volatile char* chars = kReadOnly.handle();
  chars[0] = 'B';
}

extern "C" void StandInCounting(CountedString s, CountedString* result) {
  ++StandInCalls;
  // Must run before ReferenceTrim, which replaces *result. This compares pointers, not characters:
  // an equal string at another address still counts as a mismatch.
  if (*result != StandInLastResult) ++StandInResultMismatches;
  ReferenceTrim(s, result);
  StandInLastResult = *result;
}

extern "C" void StandInTellsWhere(CountedString s, CountedString* result) {
  static bool told = false;
  // A null input does not use up the single report, so the line printed shows a real string's
  // address.
  if (!told && s != nullptr) {
    told = true;
    volatile int here = 0;
    std::printf("where: stack %p, input %p\n", static_cast<void*>(const_cast<int*>(&here)), static_cast<void*>(s));
    std::fflush(stdout);
  }
  ReferenceTrim(s, result);
}

const std::vector<std::pair<std::string, TrimFunction>>& FixtureRoutines() {
  // Built at the first call and kept for the rest of the process, so the returned reference stays
  // valid.
  static const std::vector<std::pair<std::string, TrimFunction>> routines = [] {
    std::vector<std::pair<std::string, TrimFunction>> all = {
        {"StandInTrimAt0", StandInTrimAt0}, {"StandInTrimAt4", StandInTrimAt4},
        {"StandInTrimAt8", StandInTrimAt8}, {"StandInTrimAt12", StandInTrimAt12},
        {"StandInTwinAt0", StandInTwinAt0}, {"StandInNoTrimAt4", StandInNoTrimAt4},
        {"StandInThrows", StandInThrows},   {"StandInFaults", StandInFaults},
        {"StandInCounting", StandInCounting}, {"StandInTellsWhere", StandInTellsWhere},
        {"BrokenFreesMidBlock", BrokenFreesMidBlock},
        {"BrokenFaultsAt64", BrokenFaultsAt64}, {"BrokenHangsOnLongBlanks", BrokenHangsOnLongBlanks},
    };
    for (const HostileCandidate& fixture : HostileCandidates()) {
      all.emplace_back(std::string("Hostile") + fixture.name, fixture.func);
    }
    for (const BrokenCandidate& fixture : BrokenCandidates()) {
      all.emplace_back(std::string("Broken") + fixture.name, fixture.func);
    }
    for (const ContractBreaker& fixture : ContractBreakers()) {
      all.emplace_back(std::string("Contract") + fixture.name, fixture.func);
    }
    return all;
  }();
  return routines;
}

ScopedCatalogue::ScopedCatalogue(std::vector<TFunctionEntry> entries)
    : saved_list_(std::move(FunctionList)), saved_current_(CurrentFunction) {
  for (TFunctionEntry& entry : entries) {
    for (const auto& [name, func] : FixtureRoutines()) {
      // Only an empty ProgramName is filled, so a name chosen by the test stays, and the first
      // table row with the same pointer wins.
      if (entry.ProgramName.empty() && entry.Func == func) entry.ProgramName = name;
    }
  }
  FunctionList = std::move(entries);
  // Cleared so that no selection from the saved catalogue stays current beside the new entries.
  CurrentFunction = nullptr;
}

// Changes made to either global during the scope are dropped here. Nested scopes must therefore
// end in reverse order, as local variables do.
ScopedCatalogue::~ScopedCatalogue() {
  FunctionList = std::move(saved_list_);
  CurrentFunction = saved_current_;
}

}  // namespace kestrel::testing
