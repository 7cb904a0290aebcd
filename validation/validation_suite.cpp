#include "validation/validation_suite.h"

#include <cstring>
#include <string>

#include "catalogue/catalogue.h"
#include "platform/child_process.h"
#include "platform/fault_guard.h"
#include "validation/candidate_calls.h"
#include "validation/failure_text.h"

namespace kestrel {

const ValidationTestInfo kValidationTests[kValidationTestCount] = {
    {"the null input", "null"},
    {"literals \" \", \"A\", \" A\" and \"A \"", "literal in read-only memory, count -1"},
    {"the data set, shared", "heap string shared with the data set, count 2"},
    {"random bytes appended one at a time, up to 1000", "heap string, count 1"},
    {"random bytes prepended one at a time, up to 1000", "heap string, count 1"},
    {"random bytes added at both ends, up to 2000", "heap string, count 1"},
    {"every string of 1 byte", "heap string, count 1"},
    {"every string of 2 bytes", "heap string, count 1"},
    {"every string of 3 bytes", "heap string, count 1"},
    {"significant bytes prepended one at a time, nothing to trim", "heap string, count 1"},
    {"length field 0 over \"A\"", "heap string, count 1, length field 0"},
    {"registers and floating-point state the calling convention protects", "heap string, count 1"},
    {"10 bytes ending at an inaccessible page", "last character right before an inaccessible page"},
    {"blank runs up to 30000 bytes", "heap string, count 1"},
    {"\"A\" and up to 30000 blanks", "heap string, count 1"},
    {"length field 0 over a zero byte", "heap string, count 1, length field 0"},
    {"length field 0 over the data set's strings and a blank", "heap string, count 1, length field 0"},
    {"4088 bytes between inaccessible pages",
     "header right after an inaccessible page, last character right before another"},
};

namespace {

constexpr auto kSpace = MakeLiteral(" ");
constexpr auto kA = MakeLiteral("A");
constexpr auto kAB = MakeLiteral("AB");
constexpr auto kABC = MakeLiteral("ABC");
constexpr auto kBangs = MakeLiteral("!!!");
constexpr auto kPaddedBangs = MakeLiteral("   !!!!   ");
constexpr auto kFourBangs = MakeLiteral("!!!!");

using ValidationTest = bool (*)(const ValidationRun&);

constexpr ValidationTest kTests[kValidationTestCount] = {
    ValidationTest1,  ValidationTest2,  ValidationTest3,  ValidationTest4,  ValidationTest5,
    ValidationTest6,  ValidationTest7,  ValidationTest8,  ValidationTest9,  ValidationTest10,
    ValidationTest11, ValidationTest12, ValidationTest13, ValidationTest14, ValidationTest15,
    ValidationTest16, ValidationTest17, ValidationTest18,
};

// A message for a box that takes a zero-terminated text: everything from the
// first zero byte on is dropped, and nothing behind it is even read.
class ZeroTerminatedText {
 public:
  void Append(const char* p, std::size_t n) {
    if (cut_) return;
    const void* zero = std::memchr(p, 0, n);
    if (zero != nullptr) {
      n = static_cast<std::size_t>(static_cast<const char*>(zero) - p);
      cut_ = true;
    }
    text_.append(p, n);
  }
  void Append(const std::string& s) { Append(s.data(), s.size()); }
  void Append(CountedString s) {
    const int32_t n = StringLength(s);
    if (n > 0) Append(StringChars(s), static_cast<std::size_t>(n));
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool cut_ = false;
};

// The test that reports failures now, for ValidationFailureAfterFault, and
// the test that runs now, for ValidationFailureLineAfterFault.
int32_t reporting_number = 0;
int32_t running_number = 0;

const StringVar* reporting_input = nullptr;

}  // namespace

ReportingTest::ReportingTest(int32_t number, const StringVar& input) {
  reporting_number = number;
  reporting_input = &input;
}

ReportingTest::~ReportingTest() {
  reporting_number = 0;
  reporting_input = nullptr;
}

std::size_t ValidationFailureAfterFault(char* buffer, std::size_t size) {
  if (reporting_input == nullptr || size == 0) return 0;
  std::size_t used = 0;
  const auto put = [&](const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n && used < size; ++i) buffer[used++] = p[i];
  };
  const auto put_text = [&](const char* text) { put(text, std::strlen(text)); };
  put_text(kValidationFailurePrefix);
  char digits[12];
  std::size_t count = 0;
  for (uint32_t n = static_cast<uint32_t>(reporting_number); count == 0 || n != 0; n /= 10) {
    digits[count++] = static_cast<char>('0' + n % 10);
  }
  while (count > 0) put(&digits[--count], 1);
  put_text(" String: ");
  // The message box takes a zero-terminated text: the input up to its
  // first zero byte, and nothing after that.
  const CountedString input = reporting_input->get();
  const int32_t n = StringLength(input);
  bool cut = false;
  for (int32_t i = 0; i < n && !cut; ++i) {
    const char c = StringChars(input)[i];
    if (c == '\0') {
      cut = true;
    } else {
      put(&c, 1);
    }
  }
  if (!cut) put_text("Result: ");
  return used;
}

std::size_t ValidationFailureLineAfterFault(char* buffer, std::size_t size, const char* fault) {
  if (running_number < 1 || running_number > kValidationTestCount) return 0;
  const ValidationTestInfo& test = kValidationTests[running_number - 1];
  FixedText text(buffer, size);
  text.Put("Failed test ").Number(static_cast<uint32_t>(running_number)).Put(" (").Put(test.name).Put("): input ");
  // The input of a test that reports, as far as a line takes it: the heap
  // may be corrupt, but the input's own block was the test's to write.
  const CountedString input = reporting_number == running_number && reporting_input != nullptr
                                  ? reporting_input->get()
                                  : nullptr;
  if (input != nullptr) {
    constexpr int32_t kShown = 200;
    const int32_t n = LengthField(input);
    if (n > 0) {
      text.Quoted(input, static_cast<std::size_t>(n < kShown ? n : kShown)).Put(n > kShown ? "... (" : " (");
      text.Number(static_cast<uint32_t>(n)).Put(n == 1 ? " byte, " : " bytes, ");
    }
  }
  text.Put(test.placement);
  if (input != nullptr && LengthField(input) > 0) text.Put(")");
  text.Put(", ").Put(fault != nullptr ? fault : "fault");
  return text.used();
}

void BuildValidationDataSet(std::vector<TTestSet>& data_set) {
  struct Pair {
    CountedString input;
    CountedString expected;
  };
  const Pair pairs[] = {
      {nullptr, nullptr},
      {kSpace.handle(), nullptr},
      {kA.handle(), kA.handle()},
      {kAB.handle(), kAB.handle()},
      {kABC.handle(), kABC.handle()},
      {kBangs.handle(), kBangs.handle()},
      {kPaddedBangs.handle(), kFourBangs.handle()},
  };
  data_set.clear();
  for (const Pair& pair : pairs) {
    // StringAssign of a literal stores a run-time copy with count 1.
    data_set.emplace_back();
    StringAssign(data_set.back().Input.address(), pair.input);
    StringAssign(data_set.back().Expected.address(), pair.expected);
  }
}

bool RunValidationTest(int number, const ValidationRun& run) {
  if (number < 1 || number > kValidationTestCount) return false;
  return kTests[number - 1](run);
}

int FirstFailingValidationTest(const std::vector<TTestSet>& data_set, const ValidationHost& host) {
  // The host as the tests see it: counts the failure lines, so that an
  // exception that leaves a test before its line was said still gets one.
  bool line_said = false;
  ValidationHost counting = host;
  counting.failure_line = [&](const std::string& line) {
    line_said = true;
    if (host.failure_line) host.failure_line(line);
  };
  const ValidationRun run{data_set, counting};
  for (int number = 1; number <= kValidationTestCount; ++number) {
    // Said to the workbench, should a limit end the child in this test.
    platform::NoteChildProgress(number);
    running_number = number;
    try {
      if (!kTests[number - 1](run)) {
        running_number = 0;
        return number;
      }
    } catch (...) {
      if (!line_said && host.failure_line) {
        FailureLine line;
        line.check = "test " + std::to_string(number) + " (" + kValidationTests[number - 1].name + ")";
        line.placement = kValidationTests[number - 1].placement;
        line.detail = ExceptionDetail(std::current_exception());
        host.failure_line(FailureText(line));
      }
      running_number = 0;
      throw;
    }
  }
  running_number = 0;
  return 0;
}

bool RunValidationSuite(const std::vector<TTestSet>& data_set, const ValidationHost& host) {
  return FirstFailingValidationTest(data_set, host) == 0;
}

namespace {

// The failure line's check and input parts.
FailureLine LineFor(int32_t number) {
  FailureLine line;
  line.check = "test " + std::to_string(number) + " (" + kValidationTests[number - 1].name + ")";
  line.placement = kValidationTests[number - 1].placement;
  return line;
}

}  // namespace

void ReportSilentFailure(const ValidationHost& host, int32_t number, const std::string& input,
                         const std::string& detail) {
  if (!host.failure_line) return;
  FailureLine line = LineFor(number);
  line.input = input;
  line.detail = detail;
  host.failure_line(FailureText(line));
}

void ReportValidationFailure(const ValidationHost& host, int32_t number, CountedString input,
                             const std::string& detail, bool raised) {
  // The input is taken as the test gave it, before the call below: a
  // candidate that writes into its input must not change what is shown.
  ZeroTerminatedText message;
  message.Append(kValidationFailurePrefix + std::to_string(number) + " String: ");
  platform::Guarded([&] { message.Append(input); });
  FailureLine line = LineFor(number);
  line.detail = detail;
  if (host.failure_line) {
    // Read under guards: the input may lie between inaccessible pages, and
    // the reference routine reads only what a string holds.
    try {
      platform::Guarded([&] { line.input = DescribeString(input); });
      if (input == nullptr) line.placement.clear();  // lies nowhere
      StringVar expected;
      platform::Guarded([&] { ReferenceTrim(input, expected.address()); });
      line.expected = DescribeString(expected.get());
    } catch (...) {
      line.input = "that cannot be read";
    }
  }
  StringVar result;
  try {
    platform::Guarded([&] { CallShielded(CurrentFunction, input, result.address()); });
  } catch (...) {
    // The exception leaves the report; the line is said first.
    if (host.failure_line) {
      if (line.detail.empty()) line.detail = ExceptionDetail(std::current_exception());
      host.failure_line(FailureText(line));
    }
    throw;
  }
  if (host.failure_line) {
    try {
      if (!raised) platform::Guarded([&] { line.actual = DescribeString(result.get()); });
    } catch (...) {
      line.actual = "no readable string";
    }
    host.failure_line(FailureText(line));
  }
  if (!host.show_error_dialog || !host.message_box || !host.show_error_dialog()) return;
  // The result may be any pointer a broken candidate left: it is read under
  // a guard as well.
  message.Append(std::string("Result: "));
  platform::Guarded([&] { message.Append(result.get()); });
  host.message_box(message.text(), kValidationFailureCaption);
}

}  // namespace kestrel
