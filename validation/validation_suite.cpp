#include "validation/validation_suite.h"

#include <cstring>
#include <string>

#include "catalogue/catalogue.h"
#include "platform/child_process.h"
#include "platform/fault_guard.h"
#include "validation/candidate_calls.h"

namespace kestrel {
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

// The test that reports failures now, for ValidationFailureAfterFault.
int32_t reporting_number = 0;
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
  const ValidationRun run{data_set, host};
  for (int number = 1; number <= kValidationTestCount; ++number) {
    // Said to the workbench, should a limit end the child in this test.
    platform::NoteChildProgress(number);
    if (!kTests[number - 1](run)) return number;
  }
  return 0;
}

bool RunValidationSuite(const std::vector<TTestSet>& data_set, const ValidationHost& host) {
  return FirstFailingValidationTest(data_set, host) == 0;
}

void ReportValidationFailure(const ValidationHost& host, int32_t number, CountedString input) {
  // The input is taken as the test gave it, before the call below: a
  // candidate that writes into its input must not change what is shown.
  ZeroTerminatedText message;
  message.Append(kValidationFailurePrefix + std::to_string(number) + " String: ");
  platform::Guarded([&] { message.Append(input); });
  StringVar result;
  platform::Guarded([&] { CallShielded(CurrentFunction, input, result.address()); });
  if (!host.show_error_dialog || !host.message_box || !host.show_error_dialog()) return;
  // The result may be any pointer a broken candidate left: it is read under
  // a guard as well.
  message.Append(std::string("Result: "));
  platform::Guarded([&] { message.Append(result.get()); });
  host.message_box(message.text(), kValidationFailureCaption);
}

}  // namespace kestrel
