#include "validation/validation_suite.h"

#include <cstring>
#include <string>

#include "catalogue/catalogue.h"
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

}  // namespace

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
