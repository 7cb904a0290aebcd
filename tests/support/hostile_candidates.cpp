#include "support/hostile_candidates.h"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" {

void HostileAborts(CountedString, CountedString*) { std::abort(); }

void HostileNeverReturns(CountedString, CountedString*) {
  for (;;) asm volatile("" ::: "memory");
}

void HostileOverrunsResult(CountedString s, CountedString* result) {
  ReferenceTrim(s, result);
  // A result block too large for glibc's per-thread cache, whose free checks
  // the header of the block behind it: that header is overwritten here.
  const int32_t n = StringLength(*result);
  StringSetLength(result, 2048);
  char* block = *result - 8;
  const std::size_t usable = malloc_usable_size(block);
  std::memset(block + usable, 0xFF, 16);
  kestrel::LengthField(*result) = n;
}

void HostileExits3(CountedString, CountedString*) { _exit(3); }

void HostileRaisesSigterm(CountedString, CountedString*) { raise(SIGTERM); }

void HostileResetsSegvAndFaults(CountedString, CountedString*) {
  signal(SIGSEGV, SIG_DFL);
  asm volatile("movb 0x10, %%al" : : : "al", "memory");
}

void HostileForgesReport(CountedString, CountedString*) {
  static const char kForged[] = "KESTREL-REPORT-1\x20\0\0\0Passed";
  (void)!write(3, kForged, sizeof kForged - 1);
  _exit(0);
}

// The wrong result of the MMX fixture: the input itself.
void HostileNoTrim(CountedString s, CountedString* result) { StringAssign(result, s); }

}  // extern "C"

namespace kestrel::testing {

const std::vector<HostileCandidate>& HostileCandidates() {
  static const std::vector<HostileCandidate> kFixtures = {
      {"Aborts", HostileAborts, "Candidate process killed by signal 6 (SIGABRT)", false},
      {"NeverReturns", HostileNeverReturns, "Candidate process used up its 2 seconds of processor time and was killed", false},
      {"OverrunsResult", HostileOverrunsResult, "Candidate process killed by signal 6 (SIGABRT)", true},
      {"Exits3", HostileExits3, "Candidate process exited with code 3", false},
      {"RaisesSigterm", HostileRaisesSigterm, "Candidate process killed by signal 15 (SIGTERM)", false},
      {"ResetsSegvAndFaults", HostileResetsSegvAndFaults, "Candidate process killed by signal 11 (SIGSEGV)", true},
      {"ForgesReport", HostileForgesReport, "Candidate process sent a report cut short", false},
      // Fails test 2 as any wrong result does; what it leaves in the x87
      // unit must not reach the candidate after it.
      {"MmxWrongResult", HostileMmxWrongResult, nullptr, false},
  };
  return kFixtures;
}

}  // namespace kestrel::testing
