// Candidates that misbehave in ways no in-process guard can survive: they end
// the process, never return, corrupt the heap, or leave processor state
// behind. Each does so on every call, so the first test that calls it (and
// the first sub-benchmark) meets it. Run in a child of its own, each must
// fail alone and leave the run going.
#pragma once

#include <ostream>
#include <vector>

#include "candidates/trim_contract.h"

extern "C" {
void HostileAborts(CountedString s, CountedString* result);
void HostileNeverReturns(CountedString s, CountedString* result);
// Writes past the end of its result's heap block, over the next block's
// header; glibc notices when the block is freed, at a later call.
void HostileOverrunsResult(CountedString s, CountedString* result);
void HostileExits3(CountedString s, CountedString* result);
void HostileRaisesSigterm(CountedString s, CountedString* result);
// Puts back the default SIGSEGV action, then reads address 0x10.
void HostileResetsSegvAndFaults(CountedString s, CountedString* result);
// Writes half a report of its own into the child's pipe (descriptor 3),
// then ends the child as if all were well.
void HostileForgesReport(CountedString s, CountedString* result);
// Assembly: uses MMX without EMMS and hands back its input untrimmed.
void HostileMmxWrongResult(CountedString s, CountedString* result);
}

namespace kestrel::testing {

struct HostileCandidate {
  const char* name;
  TrimFunction func;
  // How its child ends, as the failure says; nullptr for one whose child
  // reports (its failure is an ordinary "Failed" verdict).
  const char* failure;
  // The sanitizer runtime may end the child its own way first (a report and
  // exit code 1): then only the start of the text is fixed.
  bool sanitizer_may_end_it;
};

inline void PrintTo(const HostileCandidate& fixture, std::ostream* os) { *os << fixture.name; }

// The fixtures and how each one's child ends.
const std::vector<HostileCandidate>& HostileCandidates();

// The processor time the fixtures' failure texts expect (the never-returning
// one is killed when it has used it up).
constexpr int kHostileCpuLimitSeconds = 2;

}  // namespace kestrel::testing
