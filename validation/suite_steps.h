// Steps shared by the tests of the suite: calling the candidate, comparing,
// growing inputs, and the two ways a test treats an exception.
#pragma once

#include <cstring>
#include <exception>
#include <string>

#include "candidates/counted_string.h"
#include "catalogue/catalogue.h"
#include "platform/fault_guard.h"
#include "validation/candidate_calls.h"
#include "validation/failure_text.h"
#include "validation/validation_suite.h"

namespace kestrel::suite_steps {

// Same length and same characters; a block of length 0 equals null.
inline bool Equal(CountedString a, CountedString b) {
  const int32_t n = StringLength(a);
  if (n != StringLength(b) || n < 0) return false;
  if (n == 0) return true;
  return std::memcmp(StringChars(a), StringChars(b), static_cast<std::size_t>(n)) == 0;
}

inline void CallCandidate(CountedString s, CountedString* result) { CallShielded(CurrentFunction, s, result); }

// The growing inputs are resized in place while the test holds the only
// reference; a candidate that shared the input into its result keeps its
// copy unchanged (StringSetLength copies on write).
inline void AppendChar(StringVar& input, char c) {
  const int32_t n = input.length();
  StringSetLength(input.address(), n + 1);
  input.get()[n] = c;
}

inline void PrependChar(StringVar& input, char c) {
  const int32_t n = input.length();
  StringSetLength(input.address(), n + 1);
  std::memmove(input.get() + 1, input.get(), static_cast<std::size_t>(n));
  input.get()[0] = c;
}

// A fresh string of n characters. Rewritten in place when the test holds the
// only reference and the length is right, which is the same for the
// candidate and saves an allocation per call in the exhaustive tests.
inline void SetChars(StringVar& input, const char* chars, int32_t n) {
  CountedString s = input.get();
  if (s != nullptr && RefCount(s) == 1 && LengthField(s) == n) {
    std::memcpy(s, chars, static_cast<std::size_t>(n));
    return;
  }
  StringFromChars(input.address(), chars, n);
}

// Runs body (which returns whether every call passed) under one guard for
// the whole loop. A failed call or any exception inside, the candidate's or
// the test's own, ends in the failure report with the current input; the
// report runs outside the guard, so what it raises leaves the test.
// Body must keep no locals with destructors: a fault jumps out of its frame.
template <class Body>
bool CaughtLoop(const ValidationRun& run, int32_t number, const StringVar& input, Body&& body) {
  const ReportingTest reporting(number, input);
  bool passed = false;
  bool raised = false;
  std::string detail;
  try {
    platform::Guarded([&] { passed = body(); });
  } catch (...) {
    passed = false;
    raised = true;
    detail = ExceptionDetail(std::current_exception());
  }
  if (!passed) ReportValidationFailure(run.host, number, input.get(), detail, raised);
  return passed;
}

// As CaughtLoop for the tests that let exceptions leave the suite: a fault
// still becomes an exception rather than ending the program.
template <class Body>
bool UncaughtCalls(Body&& body) {
  bool passed = false;
  platform::Guarded([&] { passed = body(); });
  return passed;
}

}  // namespace kestrel::suite_steps
