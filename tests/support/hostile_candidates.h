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
// Waits on a futex no one wakes.
void HostileBlocks(CountedString s, CountedString* result);
// Waits in pause() for a signal that never comes.
void HostilePauses(CountedString s, CountedString* result);
// Stops itself as a read of the terminal from a background group would.
void HostileStopsItself(CountedString s, CountedString* result);
// Writes into a block it freed (the allocator's own links), then allocates:
// the allocator faults inside, holding its lock.
void HostileUseAfterFree(CountedString s, CountedString* result);
void HostileKillsItsParent(CountedString s, CountedString* result);
// Starts a grandchild that leaves the child's session, and returns.
void HostileGrandchildSetsid(CountedString s, CountedString* result);
// Prints a line on descriptors 1 and 2, then hands back its input.
void HostilePrints(CountedString s, CountedString* result);
// Creates kHostileFileName in the working folder, then hands back its input.
void HostileCreatesFile(CountedString s, CountedString* result);
// Opens its parent's memory for writing, then hands back its input.
void HostileOpensParentMemory(CountedString s, CountedString* result);
// Writes a whole report frame of its own whose verdict holds CR LF and a
// further line, and ends the child as if all were well.
void HostileForgesFrame(CountedString s, CountedString* result);
// Allocates and touches memory until the allocation fails.
void HostileAllocatesWithoutBound(CountedString s, CountedString* result);
// Opens a network socket.
void HostileMakesForbiddenCall(CountedString s, CountedString* result);
// Sleeps 0.4 s at a time, five times, with a moment's work between: no one
// stretch is long, together they are.
void HostileNapsInStretches(CountedString s, CountedString* result);
// Starts a thread: the sandbox refuses the call while every signal is
// blocked, so the kernel's SIGSYS ends the child.
void HostileStartsThread(CountedString s, CountedString* result);
// Closes the report pipe (descriptor 3), then hands back its input.
void HostileClosesReportPipe(CountedString s, CountedString* result);
// Leaves forged notes for a fault end: a "fault", a dialog of escape
// sequences and false lines, test 19 as its step, execve as a refused
// call; then ends as a fault end does.
void HostileForgesNotes(CountedString s, CountedString* result);
// Says it is in test 19, which there is not, then never returns.
void HostileForgesStepAndLoops(CountedString s, CountedString* result);
// Sends a whole report with a failure dialog of 15 MiB, then ends as if all
// were well.
void HostileForgesHugeDialog(CountedString s, CountedString* result);
// Sends a whole report with a failure dialog of 600 KiB of escape
// sequences, 8-bit controls, carriage returns and line feeds, a caption
// with a title sequence and a drift gauge error that clears the screen.
void HostileForgesLongDialog(CountedString s, CountedString* result);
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
  // What it would do to the machine if nothing stopped it is too much
  // where the sanitizer build lifts the address-space limit.
  bool unbounded_without_limit = false;
};

// The file HostileCreatesFile tries to create in the working folder.
inline constexpr char kHostileFileName[] = "kestrel-hostile-candidate-was-here";

inline void PrintTo(const HostileCandidate& fixture, std::ostream* os) { *os << fixture.name; }

// The fixtures and how each one's child ends.
const std::vector<HostileCandidate>& HostileCandidates();

// What HostileForgesNotes and HostileForgesLongDialog put in the dialog's
// lines, which must never reach a terminal or the report as a line.
inline constexpr char kForgedLine[] = "Trim_RTL_Pas_1_a: Candidate process killed by signal 11 (SIGSEGV)";

// The processor time the fixtures' failure texts expect (the never-returning
// one is killed when it has used it up), and the time a blocked one may wait.
// The sound candidates between the fixtures run the real suite under the
// same limit: on a loaded machine it takes them close to 2 s.
constexpr int kHostileCpuLimitSeconds = 5;
constexpr int kHostileBlockLimitSeconds = 1;

}  // namespace kestrel::testing
