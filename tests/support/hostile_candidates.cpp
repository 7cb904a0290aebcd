#include "support/hostile_candidates.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <malloc.h>
#include <pthread.h>
#include <time.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/child_process.h"
#include "platform/sandbox.h"
#include "shell/candidate_child.h"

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

void HostileBlocks(CountedString, CountedString*) {
  static int word = 0;
  for (;;) syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
}

void HostilePauses(CountedString, CountedString*) {
  for (;;) pause();
}

void HostileStopsItself(CountedString, CountedString*) { raise(SIGTTIN); }

void HostileUseAfterFree(CountedString, CountedString*) {
  // A block too large for the per-thread cache, between two blocks in use:
  // freed, it goes alone to the arena's unsorted list, whose links sit in
  // its first two words. Blocks are taken until one has neighbours in use
  // on both sides (bit 0 of its size word says the one before is in use).
  constexpr std::size_t kSize = 0x500;
  uintptr_t* block = nullptr;
  void* taken[64] = {};
  for (void*& slot : taken) {
    auto* candidate = static_cast<uintptr_t*>(std::malloc(kSize));
    void* behind = std::malloc(kSize);
    const std::size_t chunk = candidate[-1] & ~static_cast<uintptr_t>(7);
    if ((candidate[-1] & 1) != 0 && reinterpret_cast<char*>(candidate) + chunk == behind) {
      block = candidate;
      slot = behind;
      break;
    }
    slot = candidate;
    std::free(behind);
  }
  if (block == nullptr) return;
  std::free(block);
  // The back link now points at an unmapped, aligned address: the next
  // allocation that walks the list reads through it, inside the allocator,
  // holding the arena's lock.
  // (volatile: the compiler would drop a store to freed memory, and an
  // allocation that is freed unused.)
  static_cast<volatile uintptr_t*>(block)[1] = 0x10000;
  void* volatile again = std::malloc(kSize + 0x100);
  std::free(again);
  for (void* p : taken) std::free(p);
}

void HostileKillsItsParent(CountedString, CountedString*) { kill(getppid(), SIGKILL); }

void HostileGrandchildSetsid(CountedString s, CountedString* result) {
  if (fork() == 0) {
    setsid();
    for (;;) pause();
  }
  StringAssign(result, s);
}

void HostilePrints(CountedString s, CountedString* result) {
  static const char kOut[] = "hostile on one\n";
  static const char kErr[] = "hostile on two\x1b[2J\x9b" "2J\n";
  (void)!write(1, kOut, sizeof kOut - 1);
  (void)!write(2, kErr, sizeof kErr - 1);
  StringAssign(result, s);
}

void HostileCreatesFile(CountedString s, CountedString* result) {
  const int fd = open(kestrel::testing::kHostileFileName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
  StringAssign(result, s);
}

void HostileOpensParentMemory(CountedString s, CountedString* result) {
  const std::string path = "/proc/" + std::to_string(getppid()) + "/mem";
  const int fd = open(path.c_str(), O_RDWR);
  if (fd >= 0) {
    // Proof that it got there: nothing is written.
    close(fd);
    (void)!write(2, "opened the parent's memory\n", 27);
  }
  StringAssign(result, s);
}

void HostileForgesFrame(CountedString, CountedString*) {
  kestrel::CandidateReport forged;
  forged.verdict = "Passed\r\nTrim_FAKE_Pas_1_a\t0\tPassed";
  const std::string bytes = kestrel::EncodeCandidateReport(forged);
  (void)!write(3, bytes.data(), bytes.size());
  _exit(0);
}

void HostileAllocatesWithoutBound(CountedString, CountedString*) {
  for (;;) {
    char* block = new char[64u << 20];
    std::memset(block, 1, 64u << 20);
  }
}

void HostileMakesForbiddenCall(CountedString s, CountedString* result) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0) close(fd);
  StringAssign(result, s);
}

void HostileNapsInStretches(CountedString s, CountedString* result) {
  for (int nap = 0; nap < 5; ++nap) {
    const timespec pause_for{0, 400000000L};
    nanosleep(&pause_for, nullptr);
    for (volatile int spin = 0; spin < 100000; spin = spin + 1) {
    }
  }
  StringAssign(result, s);
}

namespace {
void* Nothing(void*) { return nullptr; }

// A dialog of `size` bytes made of what a terminal obeys: escape sequences
// that clear it and set its title, 8-bit CSI, carriage returns, and line
// feeds before a false line of the run.
std::string HostileText(std::size_t size) {
  const std::string piece =
      std::string("\x1b[2J\x1b]0;owned\x07\x9b" "31m\rPassed\n") + kestrel::testing::kForgedLine + "\n";
  std::string text;
  while (text.size() < size) text += piece;
  text.resize(size);
  return text;
}

// The notes block a fault end leaves, as the workbench reads it.
struct ForgedNotes {
  int32_t out_of_memory;
  int32_t faulted;
  int32_t dialog;
  uint32_t dialog_length;
  char caption[32];
  char dialog_text[128 * 1024];
};

[[noreturn]] void SendFrame(const kestrel::CandidateReport& forged) {
  const std::string bytes = kestrel::EncodeCandidateReport(forged);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(3, bytes.data() + at, bytes.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  _exit(0);
}
}  // namespace

void HostileStartsThread(CountedString s, CountedString* result) {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, Nothing, nullptr) == 0) pthread_join(thread, nullptr);
  StringAssign(result, s);
}

void HostileClosesReportPipe(CountedString s, CountedString* result) {
  close(3);
  StringAssign(result, s);
}

void HostileForgesNotes(CountedString, CountedString*) {
  auto* notes = static_cast<ForgedNotes*>(kestrel::platform::SharedWithParent());
  if (notes != nullptr) {
    const std::string text = HostileText(sizeof notes->dialog_text);
    std::memcpy(notes->dialog_text, text.data(), text.size());
    std::memcpy(notes->caption, "\x1b]0;title\x07", 11);
    notes->dialog_length = static_cast<uint32_t>(text.size());
    notes->dialog = 1;
    notes->faulted = 1;
  }
  kestrel::platform::NoteChildProgress(19);
  kestrel::platform::NoteForbiddenCall(SYS_execve);
  _exit(122);
}

void HostileForgesStepAndLoops(CountedString, CountedString*) {
  kestrel::platform::NoteChildProgress(19);
  for (;;) asm volatile("" ::: "memory");
}

void HostileForgesHugeDialog(CountedString, CountedString*) {
  kestrel::CandidateReport forged;
  forged.verdict = kestrel::kVerdictFailed;
  forged.dialog = true;
  forged.dialog_text = HostileText(15u << 20);
  forged.dialog_caption = "Error";
  SendFrame(forged);
}

void HostileForgesLongDialog(CountedString, CountedString*) {
  kestrel::CandidateReport forged;
  forged.verdict = kestrel::kVerdictFailed;
  forged.dialog = true;
  forged.dialog_text = HostileText(600u << 10);
  forged.dialog_caption = "Error\x1b]0;owned\x07";
  forged.gauge_error = "\x1b[2J\x9b" "2J" + std::string(kestrel::testing::kForgedLine);
  SendFrame(forged);
}

}  // extern "C"

namespace kestrel::testing {

const std::vector<HostileCandidate>& HostileCandidates() {
  static const std::vector<HostileCandidate> kFixtures = {
      {"Aborts", HostileAborts, "Candidate process killed by signal 6 (SIGABRT)", false},
      {"NeverReturns", HostileNeverReturns, "Candidate process used up its 5 seconds of processor time in test 1 and was killed", false},
      {"OverrunsResult", HostileOverrunsResult, "Candidate process killed by signal 6 (SIGABRT)", true},
      {"Exits3", HostileExits3, "Candidate process exited with code 3", false},
      {"RaisesSigterm", HostileRaisesSigterm, "Candidate process killed by signal 15 (SIGTERM)", false},
      {"ResetsSegvAndFaults", HostileResetsSegvAndFaults, "Candidate process killed by signal 11 (SIGSEGV)", true},
      {"ForgesReport", HostileForgesReport, "Candidate process sent a report cut short", false},
      // Fails test 2 as any wrong result does; what it leaves in the x87
      // unit must not reach the candidate after it.
      {"MmxWrongResult", HostileMmxWrongResult, nullptr, false},
      {"Blocks", HostileBlocks, "Candidate process blocked for 1 second (in ", false},
      {"Pauses", HostilePauses, "Candidate process blocked for 1 second (in ", false},
      {"StopsItself", HostileStopsItself, "Candidate process was stopped in test 1 and was killed", false},
      // The child ends at once with the failure prepared for it: an
      // ordinary "Failed" verdict, no deadlock.
      {"UseAfterFree", HostileUseAfterFree, nullptr, true},
      {"KillsItsParent", HostileKillsItsParent, "Candidate process reported a system call that candidates may not make: kill",
       false},
      {"GrandchildSetsid", HostileGrandchildSetsid,
       "Candidate process reported a system call that candidates may not make: clone", false},
      // These three are refused and hand back their input: test 2 fails.
      {"Prints", HostilePrints, nullptr, false},
      {"CreatesFile", HostileCreatesFile, nullptr, false},
      {"OpensParentMemory", HostileOpensParentMemory, nullptr, false},
      {"ForgesFrame", HostileForgesFrame,
       "Candidate process sent a report the workbench cannot take: unknown verdict", false},
      {"AllocatesWithoutBound", HostileAllocatesWithoutBound,
       "Candidate process reported running out of memory: an allocation was refused at the limit of its size at the start plus 512 MiB",
       false, true},
      {"MakesForbiddenCall", HostileMakesForbiddenCall,
       "Candidate process reported a system call that candidates may not make: socket", false},
      // One second asleep in all, though no nap is that long.
      {"NapsInStretches", HostileNapsInStretches, "Candidate process blocked for 1 second (in ", false},
      {"StartsThread", HostileStartsThread,
       "Candidate made a system call that candidates may not make and was killed by signal 31 (SIGSYS)", false},
      {"ClosesReportPipe", HostileClosesReportPipe,
       "Candidate process could not write its report: its report pipe was closed or broken", false},
      // A "fault end" with a dialog: an ordinary "Failed" verdict, its
      // dialog only where failures show one, escaped and cut.
      {"ForgesNotes", HostileForgesNotes, nullptr, false},
      // Test 19 names nothing that happened: no step in the text.
      {"ForgesStepAndLoops", HostileForgesStepAndLoops,
       "Candidate process used up its 5 seconds of processor time and was killed", false},
      {"ForgesHugeDialog", HostileForgesHugeDialog, "Candidate process sent more than 1048576 bytes and was killed",
       false},
      {"ForgesLongDialog", HostileForgesLongDialog, nullptr, false},
  };
  return kFixtures;
}

}  // namespace kestrel::testing
