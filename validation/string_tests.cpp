// Tests 1 to 11 and 14 to 17: fixed strings, the data set, generated and
// exhaustive strings compared with the reference, long blank runs, and
// strings whose length field disagrees with their contents.
#include <cstring>
#include <string>
#include <vector>

#include "benchmark/random.h"
#include "validation/suite_steps.h"

namespace kestrel {
namespace {

using suite_steps::AppendChar;
using suite_steps::CallCandidate;
using suite_steps::CaughtLoop;
using suite_steps::Equal;
using suite_steps::PrependChar;
using suite_steps::SetChars;
using suite_steps::UncaughtCalls;

constexpr auto kSpace = MakeLiteral(" ");
constexpr auto kA = MakeLiteral("A");
constexpr auto kSpaceA = MakeLiteral(" A");
constexpr auto kASpace = MakeLiteral("A ");

// The forged strings of tests 11, 16 and 17: each holds its last value until
// its test runs again or ReleaseValidationStrings.
CountedString forged_length_zero_a = nullptr;     // test 11
CountedString forged_length_zero_nul = nullptr;   // test 16
CountedString forged_length_zero_entry = nullptr; // test 17

// A fresh heap copy of the n characters at p (count 1) whose length field
// then reads 0.
void ForgeLengthZero(CountedString* var, const char* p, int32_t n) {
  StringFromChars(var, p, n);
  LengthField(*var) = 0;
}

// Test 3 shares the data set's own strings with the candidate. One that
// writes into its input would change them for every later run, and one that
// releases its input (or takes a reference it never gives back) would free
// them or keep them alive; so after each call the inputs are checked and put
// back as they were, characters and reference count, and such a candidate
// fails. The count an entry must have is its own reference, plus one for
// each of the test's input and result variables that holds it.
class DataSetKeeper {
 public:
  DataSetKeeper(const std::vector<TTestSet>& data_set, const StringVar& input, const StringVar& result)
      : data_set_(data_set), input_(input), result_(result) {
    for (const TTestSet& entry : data_set) {
      saved_.emplace_back(StringChars(entry.Input.get()), static_cast<std::size_t>(entry.Input.length()));
    }
  }
  ~DataSetKeeper() {
    for (std::size_t i = 0; i < saved_.size(); ++i) Restore(i);
  }
  DataSetKeeper(const DataSetKeeper&) = delete;
  DataSetKeeper& operator=(const DataSetKeeper&) = delete;

  // Puts entry i back if the candidate changed it, and says what it changed:
  // its count, its length field, its characters; empty when nothing.
  std::string Restore(std::size_t i) {
    CountedString s = data_set_[i].Input.get();
    if (s == nullptr) return {};
    const std::string& text = saved_[i];
    const auto n = static_cast<int32_t>(text.size());
    const int32_t count = 1 + (input_.get() == s ? 1 : 0) + (result_.get() == s ? 1 : 0);
    std::string changes;
    const auto add = [&changes](const std::string& change) {
      changes += (changes.empty() ? "the data set's own string " : "; ") + change;
    };
    if (RefCountField(s) != count) {
      add("had its count changed (it reads " + std::to_string(RefCountField(s)) + ", " + std::to_string(count) +
          " expected)");
    }
    if (LengthField(s) != n) {
      add("had its length field changed (it reads " + std::to_string(LengthField(s)) + ", " + std::to_string(n) +
          " expected)");
    } else if (std::memcmp(s, text.data(), text.size()) != 0 || s[n] != 0) {
      add("was written into (its characters or its zero byte changed)");
    }
    if (changes.empty()) return changes;
    RefCountField(s) = count;
    LengthField(s) = n;
    std::memcpy(s, text.data(), text.size());
    s[n] = 0;
    return changes;
  }

 private:
  const std::vector<TTestSet>& data_set_;
  const StringVar& input_;
  const StringVar& result_;
  std::vector<std::string> saved_;
};

}  // namespace

void ReleaseValidationStrings() {
  StringClear(&forged_length_zero_a);
  StringClear(&forged_length_zero_nul);
  StringClear(&forged_length_zero_entry);
}

bool ValidationTest1(const ValidationRun& run) {
  StringVar input;
  StringVar result;
  return CaughtLoop(run, 1, input, [&] {
    CallCandidate(input.get(), result.address());
    return Equal(result.get(), nullptr);
  });
}

bool ValidationTest2(const ValidationRun& run) {
  // Literals in read-only memory, handed over as they are: a candidate that
  // writes into its input faults here.
  StringVar input;
  StringVar result;
  return CaughtLoop(run, 2, input, [&] {
    StringAssignLocal(input.address(), kSpace.handle());
    CallCandidate(input.get(), result.address());
    if (result.get() != nullptr) return false;  // a block of length 0 is not null
    for (CountedString literal : {kA.handle(), kSpaceA.handle(), kASpace.handle()}) {
      StringAssignLocal(input.address(), literal);
      CallCandidate(input.get(), result.address());
      if (!Equal(result.get(), kA.handle())) return false;
    }
    return true;
  });
}

bool ValidationTest3(const ValidationRun& run) {
  StringVar input;
  StringVar result;
  DataSetKeeper keeper(run.data_set, input, result);
  bool passed = false;
  bool raised = false;
  std::string detail;
  try {
    platform::Guarded([&] {
      for (std::size_t i = 0; i < run.data_set.size(); ++i) {
        // Shared: a non-empty input reaches the candidate with count 2.
        StringAssign(input.address(), run.data_set[i].Input.get());
        CallCandidate(input.get(), result.address());
        detail = keeper.Restore(i);
        if (!detail.empty()) return;
        if (!Equal(result.get(), run.data_set[i].Expected.get())) return;
      }
      passed = true;
    });
  } catch (...) {
    passed = false;
    raised = true;
    detail = ExceptionDetail(std::current_exception());
  }
  if (!passed) {
    for (std::size_t i = 0; i < run.data_set.size(); ++i) keeper.Restore(i);
    ReportValidationFailure(run.host, 3, input.get(), detail, raised);
  }
  return passed;
}

bool ValidationTest4(const ValidationRun& run) {
  StringVar input;
  StringVar result;
  StringVar expected;
  return CaughtLoop(run, 4, input, [&] {
    for (int k = 0; k < kRandomGrowIterations; ++k) {
      AppendChar(input, static_cast<char>(RandomInt(255)));
      ReferenceTrim(input.get(), expected.address());
      CallCandidate(input.get(), result.address());
      if (!Equal(result.get(), expected.get())) return false;
    }
    return true;
  });
}

bool ValidationTest5(const ValidationRun& run) {
  StringVar input;
  StringVar result;
  StringVar expected;
  return CaughtLoop(run, 5, input, [&] {
    for (int k = 0; k < kRandomGrowIterations; ++k) {
      PrependChar(input, static_cast<char>(RandomInt(255)));
      ReferenceTrim(input.get(), expected.address());
      CallCandidate(input.get(), result.address());
      if (!Equal(result.get(), expected.get())) return false;
    }
    return true;
  });
}

bool ValidationTest6(const ValidationRun& run) {
  StringVar input;
  StringVar result;
  StringVar expected;
  return CaughtLoop(run, 6, input, [&] {
    for (int k = 0; k < kRandomGrowIterations; ++k) {
      const auto first = static_cast<char>(RandomInt(255));
      const auto last = static_cast<char>(RandomInt(255));
      PrependChar(input, first);
      AppendChar(input, last);
      ReferenceTrim(input.get(), expected.address());
      CallCandidate(input.get(), result.address());
      if (!Equal(result.get(), expected.get())) return false;
    }
    return true;
  });
}

bool ValidationTest7(const ValidationRun& run) {
  StringVar input;
  StringVar result;
  StringVar expected;
  return CaughtLoop(run, 7, input, [&] {
    char chars[1];
    for (int a = 0; a < 256; ++a) {
      chars[0] = static_cast<char>(a);
      SetChars(input, chars, 1);
      ReferenceTrim(input.get(), expected.address());
      CallCandidate(input.get(), result.address());
      if (!Equal(result.get(), expected.get())) return false;
    }
    return true;
  });
}

bool ValidationTest8(const ValidationRun& run) {
  StringVar input;
  StringVar result;
  StringVar expected;
  return CaughtLoop(run, 8, input, [&] {
    char chars[2];
    for (int a = 0; a < 256; ++a) {
      chars[0] = static_cast<char>(a);
      for (int b = 0; b < 256; ++b) {
        chars[1] = static_cast<char>(b);
        SetChars(input, chars, 2);
        ReferenceTrim(input.get(), expected.address());
        CallCandidate(input.get(), result.address());
        if (!Equal(result.get(), expected.get())) return false;
      }
    }
    return true;
  });
}

bool ValidationTest9(const ValidationRun& run) {
  StringVar input;
  StringVar result;
  StringVar expected;
  return CaughtLoop(run, 9, input, [&] {
    char chars[3];
    for (int a = 0; a < 256; ++a) {
      chars[0] = static_cast<char>(a);
      for (int b = 0; b < 256; ++b) {
        chars[1] = static_cast<char>(b);
        for (int c = 0; c < 256; ++c) {
          chars[2] = static_cast<char>(c);
          SetChars(input, chars, 3);
          ReferenceTrim(input.get(), expected.address());
          CallCandidate(input.get(), result.address());
          if (!Equal(result.get(), expected.get())) return false;
        }
      }
    }
    return true;
  });
}

bool ValidationTest10(const ValidationRun& run) {
  StringVar input;
  StringVar result;
  return CaughtLoop(run, 10, input, [&] {
    for (int k = 0; k < kSignificantIterations; ++k) {
      PrependChar(input, static_cast<char>(33 + RandomInt(222)));
      CallCandidate(input.get(), result.address());
      if (!Equal(result.get(), input.get())) return false;
    }
    return true;
  });
}

bool ValidationTest11(const ValidationRun& run) {
  StringVar result;
  ForgeLengthZero(&forged_length_zero_a, "A", 1);
  const bool passed = UncaughtCalls([&] {
    CallCandidate(forged_length_zero_a, result.address());
    return result.get() == nullptr;
  });
  if (!passed) ReportValidationFailure(run.host, 11, forged_length_zero_a);
  return passed;
}

bool ValidationTest14(const ValidationRun& run) {
  StringVar input;
  StringVar result;
  return CaughtLoop(run, 14, input, [&] {
    for (int k = 0; k < kBlankRunIterations; ++k) {
      CallCandidate(input.get(), result.address());
      if (result.get() != nullptr) return false;
      AppendChar(input, ' ');
    }
    return true;
  });
}

bool ValidationTest15(const ValidationRun& run) {
  StringVar input;
  StringVar result;
  StringAssignLocal(input.address(), kA.handle());
  return CaughtLoop(run, 15, input, [&] {
    for (int k = 0; k < kBlankRunIterations; ++k) {
      CallCandidate(input.get(), result.address());
      if (!Equal(result.get(), kA.handle())) return false;
      AppendChar(input, ' ');
    }
    return true;
  });
}

bool ValidationTest16(const ValidationRun& run) {
  StringVar result;
  const char nul = 0;
  ForgeLengthZero(&forged_length_zero_nul, &nul, 1);
  const bool passed = UncaughtCalls([&] {
    CallCandidate(forged_length_zero_nul, result.address());
    return result.get() == nullptr;
  });
  if (!passed) ReportValidationFailure(run.host, 16, forged_length_zero_nul);
  return passed;
}

bool ValidationTest17(const ValidationRun& run) {
  StringVar result;
  for (const TTestSet& entry : run.data_set) {
    // The entry followed by one space, so never null, read as length 0.
    const int32_t n = entry.Input.length();
    StringFromChars(&forged_length_zero_entry, nullptr, n + 1);
    std::memcpy(forged_length_zero_entry, StringChars(entry.Input.get()), static_cast<std::size_t>(n));
    forged_length_zero_entry[n] = ' ';
    LengthField(forged_length_zero_entry) = 0;
    const bool passed = UncaughtCalls([&] {
      CallCandidate(forged_length_zero_entry, result.address());
      // Read as the entry again (the space lies behind the end) before the
      // result is looked at.
      LengthField(forged_length_zero_entry) = n;
      return result.get() == nullptr;
    });
    if (!passed) {
      ReportValidationFailure(run.host, 17, forged_length_zero_entry);
      return false;
    }
  }
  return true;
}

}  // namespace kestrel
