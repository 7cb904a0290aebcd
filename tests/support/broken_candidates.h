// Candidates that each commit one fault, and the validation test that must
// catch it. Each fixture is otherwise the reference routine, so it passes
// every test that does not look for its fault.
#pragma once

#include <ostream>
#include <vector>

#include "candidates/trim_contract.h"

extern "C" {
// Returns a block of length 0 instead of null for an all-blank input (null
// included).
void BrokenBlankBlock(CountedString s, CountedString* result);
// Finds the end from the terminating zero, not from the length field.
void BrokenLengthFromTerminator(CountedString s, CountedString* result);
// Shares its input when nothing is to be removed, and also when the length
// field is 0.
void BrokenSharesZeroLength(CountedString s, CountedString* result);
// Writes its input's first character back in place (the same byte).
void BrokenWritesInput(CountedString s, CountedString* result);
// Cuts trailing blanks off longer inputs by writing a zero into them.
void BrokenTerminatesInPlace(CountedString s, CountedString* result);
// Looks at the byte behind the last character.
void BrokenPeeksPastEnd(CountedString s, CountedString* result);
// Looks at the byte in front of the reference count.
void BrokenReadsBeforeHeader(CountedString s, CountedString* result);
// Releases its input once more than it took (and so would free a string
// the caller still holds).
void BrokenReleasesInput(CountedString s, CountedString* result);
// Raises a C++ exception on every call.
void BrokenRaises(CountedString s, CountedString* result);
// Assembly: changes ebx (and so the upper half of rbx).
void BrokenClobbersRbx(CountedString s, CountedString* result);
// Assembly: uses an MMX register and returns without EMMS.
void BrokenLeavesMmx(CountedString s, CountedString* result);
// Assembly: returns with the direction flag set.
void BrokenLeavesDirectionFlag(CountedString s, CountedString* result);
// Changes the rounding mode of x87 and SSE and leaves it so.
void BrokenChangesRounding(CountedString s, CountedString* result);
// Assembly: reads address 0x10 on every call.
void BrokenFaults(CountedString s, CountedString* result);
// Reads address 0x10 on every other call, the first included: the call a
// failure report makes again returns.
void BrokenFaultsEveryOtherCall(CountedString s, CountedString* result);

// The faults of the next table, which the eighteen tests pass.
// Assembly: loads the 16 bytes that end at the last character when that is
// a blank (before the header of a string of fewer than 8 characters).
void BrokenLoadsBackward(CountedString s, CountedString* result);
// Reads the first byte behind the storage of strings of 20 to 40 characters.
void BrokenPeeksPastStorage(CountedString s, CountedString* result);
// Store the empty result, the shared input or a fresh copy without
// releasing the old value of the result variable: a leak on one path each.
void BrokenLeaksOnEmpty(CountedString s, CountedString* result);
void BrokenLeaksOnShare(CountedString s, CountedString* result);
void BrokenLeaksOnCopy(CountedString s, CountedString* result);
// Writes into the storage behind the zero byte of strings of 50 to 60
// characters.
void BrokenScribblesPadding(CountedString s, CountedString* result);
// Drops the last character of the result for inputs of 77 characters that
// start with four blanks.
void BrokenWrongAt77(CountedString s, CountedString* result);
// Assembly: runs an XOP instruction first.
void BrokenUsesXop(CountedString s, CountedString* result);

// Faults both the suite and the contract check catch.
// Assembly: changes r12d (and so the upper half of r12).
void BrokenClobbersR12(CountedString s, CountedString* result);
// Turns on flush-to-zero in MXCSR and leaves it so.
void BrokenSetsFlushToZero(CountedString s, CountedString* result);
// Sets the x87 precision to 53 bits and leaves it so.
void BrokenChangesPrecision(CountedString s, CountedString* result);
// Writes a zero one place behind the zero byte of every fresh result: past
// the storage of results of 3, 7, 11 ... characters.
void BrokenWritesPastResult(CountedString s, CountedString* result);
// Writes into the byte in front of a fresh result's header.
void BrokenWritesBeforeResult(CountedString s, CountedString* result);
// For the length profile: reads address 0x10 on strings of 64 bytes that
// end in a blank; loops for ever on strings of 4096 blanks.
void BrokenFaultsAt64(CountedString s, CountedString* result);
void BrokenHangsOnLongBlanks(CountedString s, CountedString* result);
// Frees a pointer into the middle of a scratch block of its own: the C
// library aborts the process. Only for a child: it ends the program.
void BrokenFreesMidBlock(CountedString s, CountedString* result);
}

namespace kestrel::testing {

enum class Caught {
  kReport,       // the test returns false after a failure report
  kSilently,     // the test returns false without a report
  kLeavesSuite,  // an exception leaves the test (and the suite)
};

struct BrokenCandidate {
  const char* name;
  TrimFunction func;
  int caught_by;  // number of the test that catches the fault
  Caught how;
  // kReport: the whole message text; kLeavesSuite: a part of the exception's
  // message; kSilently: unused.
  const char* message;
  // A test just before the catching one that the fixture passes, or 0.
  int passes;
  // Whether a whole suite run stops at caught_by (a fault found earlier by
  // the generated strings makes it stop sooner).
  bool suite_stops_there;
};

// Test names print the fixture's name.
inline void PrintTo(const BrokenCandidate& fixture, std::ostream* os) { *os << fixture.name; }

// A fault the eighteen tests pass and the case of the contract check that
// must catch it (a kContract... text), at which length.
struct ContractBreaker {
  const char* name;
  TrimFunction func;
  const char* caught_by;
  int length;  // the length of the first case that fails
  // The exact start of the check's text in the failure line, or null.
  const char* check_text = nullptr;
  bool passes_suite = true;  // a fault the eighteen tests miss
};
inline void PrintTo(const ContractBreaker& fixture, std::ostream* os) { *os << fixture.name; }
const std::vector<ContractBreaker>& ContractBreakers();

// The fixtures and their expected outcomes.
const std::vector<BrokenCandidate>& BrokenCandidates();

}  // namespace kestrel::testing
