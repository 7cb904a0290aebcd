#include "support/broken_candidates.h"

#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "validation/contract_check.h"

namespace {

using kestrel::IsBlank;
using kestrel::LengthField;
using kestrel::StringVar;

// Reads one byte in assembly, so that a sanitizer does not object first and
// the read reaches the page as it would in a hand-written candidate.
inline void TouchByte(const char* p) { asm volatile("movb (%0), %%al" : : "r"(p) : "al", "memory"); }

// Trims the n characters at s, building the result from pointer and count,
// so that the length field plays no part.
void TrimChars(CountedString s, int32_t n, CountedString* result) {
  int32_t first = 0;
  while (first < n && IsBlank(s[first])) ++first;
  if (first == n) {
    StringClear(result);
    return;
  }
  int32_t last = n - 1;
  while (IsBlank(s[last])) --last;
  StringFromChars(result, s + first, last - first + 1);
}

}  // namespace

extern "C" {

void BrokenBlankBlock(CountedString s, CountedString* result) {
  ReferenceTrim(s, result);
  if (*result == nullptr) {
    StringSetLength(result, 1);
    LengthField(*result) = 0;
  }
}

void BrokenLengthFromTerminator(CountedString s, CountedString* result) {
  if (s == nullptr) {
    StringClear(result);
    return;
  }
  TrimChars(s, static_cast<int32_t>(std::strlen(s)), result);
}

void BrokenSharesZeroLength(CountedString s, CountedString* result) {
  const int32_t n = StringLength(s);
  if (s != nullptr && (n == 0 || (!IsBlank(s[0]) && !IsBlank(s[n - 1])))) {
    StringAssign(result, s);
    return;
  }
  ReferenceTrim(s, result);
}

void BrokenWritesInput(CountedString s, CountedString* result) {
  if (s != nullptr) asm volatile("movb (%0), %%al\n\tmovb %%al, (%0)" : : "r"(s) : "al", "memory");
  ReferenceTrim(s, result);
}

void BrokenTerminatesInPlace(CountedString s, CountedString* result) {
  ReferenceTrim(s, result);
  const int32_t n = StringLength(s);
  if (n <= 3 || !IsBlank(s[n - 1])) return;
  int32_t last = n - 1;
  while (last > 0 && IsBlank(s[last])) --last;
  s[last + 1] = 0;
}

void BrokenPeeksPastEnd(CountedString s, CountedString* result) {
  if (StringLength(s) > 0) TouchByte(s + StringLength(s));
  ReferenceTrim(s, result);
}

void BrokenReadsBeforeHeader(CountedString s, CountedString* result) {
  if (s != nullptr) TouchByte(s - 9);
  ReferenceTrim(s, result);
}

void BrokenReleasesInput(CountedString s, CountedString* result) {
  ReferenceTrim(s, result);
  StringRelease(s);
}

void BrokenRaises(CountedString, CountedString*) { throw std::runtime_error("Broken candidate raised"); }

void BrokenPeeksPastStorage(CountedString s, CountedString* result) {
  const int32_t n = StringLength(s);
  if (n >= 20 && n <= 40) TouchByte(s + kestrel::StorageBytes(static_cast<std::size_t>(n)));
  ReferenceTrim(s, result);
}

void BrokenLeaksOnEmpty(CountedString s, CountedString* result) {
  StringVar trimmed;
  ReferenceTrim(s, trimmed.address());
  if (trimmed.get() == nullptr) {
    *result = nullptr;
    return;
  }
  StringAssign(result, trimmed.get());
}

void BrokenLeaksOnShare(CountedString s, CountedString* result) {
  const int32_t n = StringLength(s);
  if (n > 0 && !IsBlank(s[0]) && !IsBlank(s[n - 1]) && kestrel::RefCount(s) > 0) {
    __atomic_add_fetch(&kestrel::RefCountField(s), 1, __ATOMIC_ACQ_REL);
    *result = s;
    return;
  }
  ReferenceTrim(s, result);
}

void BrokenLeaksOnCopy(CountedString s, CountedString* result) {
  StringVar trimmed;
  ReferenceTrim(s, trimmed.address());
  if (trimmed.get() == nullptr || trimmed.get() == s) {
    StringAssign(result, trimmed.get());
    return;
  }
  const int32_t n = trimmed.length();
  CountedString fresh = StringNew(n);
  std::memcpy(fresh, trimmed.get(), static_cast<std::size_t>(n));
  *result = fresh;
}

void BrokenWrongAt77(CountedString s, CountedString* result) {
  ReferenceTrim(s, result);
  const int32_t n = StringLength(s);
  if (n == 77 && IsBlank(s[0]) && IsBlank(s[1]) && IsBlank(s[2]) && IsBlank(s[3]) && StringLength(*result) > 1) {
    StringSetLength(result, StringLength(*result) - 1);
  }
}

void BrokenScribblesPadding(CountedString s, CountedString* result) {
  ReferenceTrim(s, result);
  const int32_t n = StringLength(s);
  if (n >= 50 && n <= 60 && n % 4 != 3) s[n + 1] = 'x';
}

void BrokenChangesRounding(CountedString s, CountedString* result) {
  ReferenceTrim(s, result);
  std::fesetround(FE_UPWARD);
}

void BrokenFaultsEveryOtherCall(CountedString s, CountedString* result) {
  static bool fault_now = true;
  const bool fault = fault_now;
  fault_now = !fault_now;
  if (fault) TouchByte(reinterpret_cast<const char*>(0x10));
  ReferenceTrim(s, result);
}

void BrokenFaultsAt64(CountedString s, CountedString* result) {
  if (StringLength(s) == 64 && IsBlank(s[63])) TouchByte(reinterpret_cast<const char*>(0x10));
  ReferenceTrim(s, result);
}

void BrokenHangsOnLongBlanks(CountedString s, CountedString* result) {
  if (StringLength(s) == 4096 && IsBlank(s[0]) && IsBlank(s[4095]) && IsBlank(s[2048])) {
    for (;;) asm volatile("" ::: "memory");
  }
  ReferenceTrim(s, result);
}

void BrokenSetsFlushToZero(CountedString s, CountedString* result) {
  ReferenceTrim(s, result);
  uint32_t mxcsr = 0;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr |= 0x8000;
  asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

void BrokenChangesPrecision(CountedString s, CountedString* result) {
  ReferenceTrim(s, result);
  uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  control = static_cast<uint16_t>((control & ~0x0300) | 0x0200);
  asm volatile("fldcw %0" : : "m"(control));
}

// A fresh result is one that is neither null nor the input.
void BrokenWritesPastResult(CountedString s, CountedString* result) {
  ReferenceTrim(s, result);
  if (*result != nullptr && *result != s) {
    asm volatile("movb $0, (%0)" : : "r"(*result + LengthField(*result) + 1) : "memory");
  }
}

void BrokenWritesBeforeResult(CountedString s, CountedString* result) {
  ReferenceTrim(s, result);
  if (*result != nullptr && *result != s) {
    asm volatile("movb $0, (%0)" : : "r"(*result - 9) : "memory");
  }
}

void BrokenFreesMidBlock(CountedString s, CountedString* result) {
  char* scratch = static_cast<char*>(std::calloc(64, 1));
  ReferenceTrim(s, result);
  // Through a volatile pointer, so the compiler sees no free of a
  // non-heap address to warn about.
  char* volatile middle = scratch + 8;
  std::free(middle);
}

}  // extern "C"

namespace kestrel::testing {

const std::vector<BrokenCandidate>& BrokenCandidates() {
  static const std::vector<BrokenCandidate> kFixtures = {
      // A block of length 0 equals the empty string (test 1) but is not null.
      {"BlankBlock", BrokenBlankBlock, 2, Caught::kReport, "Function failed in Validate2 String:  Result: ", 1, true},
      // The literals of test 2 lie in read-only memory; the report's second
      // call faults again and that exception leaves the suite.
      {"WritesInput", BrokenWritesInput, 2, Caught::kLeavesSuite, " writing address 0x", 1, true},
      // The data set's own strings reach the candidate in test 3; the one it
      // changed is put back, so the report shows it intact.
      {"TerminatesInPlace", BrokenTerminatesInPlace, 3, Caught::kReport,
       "Function failed in Validate3 String:    !!!!   Result: !!!!", 2, true},
      // Test 11's "A" reads as length 0; the generated strings with inner
      // zero bytes catch this one earlier in a whole run.
      // Test 3 shares the data set's own strings; the count it took away is
      // put back, so the data set keeps its strings for every later run.
      {"ReleasesInput", BrokenReleasesInput, 3, Caught::kReport, "Function failed in Validate3 String:  Result: ", 2,
       true},
      {"LengthFromTerminator", BrokenLengthFromTerminator, 11, Caught::kReport,
       "Function failed in Validate11 String: Result: A", 10, false},
      {"SharesZeroLength", BrokenSharesZeroLength, 11, Caught::kReport, "Function failed in Validate11 String: Result: ",
       10, true},
      // Test 12 fails at its first iteration, whose input is empty.
      {"ClobbersRbx", BrokenClobbersRbx, 12, Caught::kReport, "Function failed in Validate12 String: Result: ", 11, true},
      {"LeavesMmx", BrokenLeavesMmx, 12, Caught::kReport, "Function failed in Validate12 String: Result: ", 11, true},
      {"LeavesDirectionFlag", BrokenLeavesDirectionFlag, 12, Caught::kReport,
       "Function failed in Validate12 String: Result: ", 11, true},
      {"ChangesRounding", BrokenChangesRounding, 12, Caught::kReport, "Function failed in Validate12 String: Result: ",
       11, true},
      // No report from test 13, even with the dialog asked for.
      {"PeeksPastEnd", BrokenPeeksPastEnd, 13, Caught::kSilently, "", 12, true},
      // Test 18 reports with its guard pages still in force: the report's
      // call faults again.
      {"ReadsBeforeHeader", BrokenReadsBeforeHeader, 18, Caught::kLeavesSuite, " reading address 0x", 17, true},
      {"Raises", BrokenRaises, 1, Caught::kLeavesSuite, "Broken candidate raised", 0, true},
      // The same exception thrown through the register-recording call.
      {"RaisesInRegisterCheck", BrokenRaises, 12, Caught::kLeavesSuite, "Broken candidate raised", 0, false},
      {"Faults", BrokenFaults, 1, Caught::kLeavesSuite, " reading address 0x0000000000000010", 0, true},
      // The report's call returns, but the failing call did not.
      {"FaultsEveryOtherCall", BrokenFaultsEveryOtherCall, 1, Caught::kReport,
       "Function failed in Validate1 String: Result: ", 0, true},
  };
  return kFixtures;
}

const std::vector<ContractBreaker>& ContractBreakers() {
  // The first failing case comes in the check's order: by length, then
  // leading blanks, trailing blanks, placement and result variable.
  static const std::vector<ContractBreaker> kFixtures = {
      // "\x00" at length 1 ends in a blank: its load starts 15 bytes before
      // the character, 7 before the header.
      {"LoadsBackward", BrokenLoadsBackward, kContractReadBeforeHeader, 1},
      {"PeeksPastStorage", BrokenPeeksPastStorage, kContractReadPastEnd, 20},
      // The empty result leaks what the variable held when it held its own
      // earlier result, first met with the null input.
      {"LeaksOnEmpty", BrokenLeaksOnEmpty, kContractLeak, 0},
      {"LeaksOnShare", BrokenLeaksOnShare, kContractLeak, 1},
      {"LeaksOnCopy", BrokenLeaksOnCopy, kContractLeak, 1},
      {"ScribblesPadding", BrokenScribblesPadding, kContractWroteInput, 50},
      {"WrongAt77", BrokenWrongAt77, kContractWrongResult, 77},
      {"UsesXop", BrokenUsesXop, kContractIllegalInstruction, 0},
      // Test 12's faults, now met at the first call.
      {"ClobbersRbx", BrokenClobbersRbx, kContractRegisters, 0, "contract check, registers or floating-point state "
       "not kept: input null (result variable null), expected null, actual null, not kept: rbx", false},
      {"ClobbersR12", BrokenClobbersR12, kContractRegisters, 0, "contract check, registers or floating-point state "
       "not kept: input null (result variable null), expected null, actual null, not kept: r12", false},
      {"SetsFlushToZero", BrokenSetsFlushToZero, kContractRegisters, 0, nullptr, false},
      {"ChangesPrecision", BrokenChangesPrecision, kContractRegisters, 0, nullptr, false},
      {"LeavesMmx", BrokenLeavesMmx, kContractRegisters, 0, nullptr, false},
      {"LeavesDirectionFlag", BrokenLeavesDirectionFlag, kContractRegisters, 0, nullptr, false},
      // The first result of 3 characters: the byte behind its zero byte is
      // the first behind its storage.
      {"WritesPastResult", BrokenWritesPastResult, kContractWrotePastResult, 3,
       "contract check, wrote past the end of the result's storage, length 3, at byte 4: ", false},
      {"WritesBeforeResult", BrokenWritesBeforeResult, kContractWroteBeforeResult, 1, nullptr, true},
  };
  return kFixtures;
}

}  // namespace kestrel::testing
