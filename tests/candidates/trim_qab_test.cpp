// What tells the candidates of author QAB apart: which of them share an input
// with nothing to trim, which reuse the result variable's storage, and how
// their four-byte steps treat the storage slack, the byte values and strings
// laid out against inaccessible pages. The common Trim contract is tested
// over the whole catalogue elsewhere; here every row names the fault it would
// catch in one of these routines.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "candidates/trim_contract.h"
#include "candidates/trim_qab_unit.h"
#include "catalogue/catalogue.h"
#include "platform/fault_guard.h"
#include "platform/page_protection.h"

namespace kestrel {
namespace {

using Bytes = std::string;

// The characters of s. Hand-laid headers sit at any address, so the length
// field is read bytewise.
Bytes Text(CountedString s) {
  if (s == nullptr) return Bytes();
  int32_t length = 0;
  std::memcpy(&length, s - 4, sizeof length);
  return Bytes(s, static_cast<std::size_t>(length));
}

// How each candidate builds its result, beyond what every Trim must do.
struct Traits {
  const char* base;
  bool shares;   // an input with nothing to trim comes back as the input itself
  bool resizes;  // StringSetLength then MoveBytes: R's own storage is reused
};

constexpr Traits kTraits[] = {
    {"Trim_QAB_Pas_3", false, false},   {"Trim_QAB_Pas_24", false, true},
    {"Trim_QAB_Pas_25", false, true},   {"Trim_QAB_IA32_6", true, true},
    {"Trim_QAB_IA32_7", true, true},    {"Trim_QAB_IA32_8", false, true},
    {"Trim_QAB_IA32_9", false, true},   {"Trim_QAB_IA32_17", false, true},
    {"Trim_QAB_IA32_18", false, true},  {"Trim_QAB_IA32_19", false, true},
};

struct Copy {
  std::string name;
  TrimFunction trim = nullptr;
  const Traits* traits = nullptr;
};

// The module's registrations, taken without disturbing FunctionList.
const std::vector<Copy>& QabCopies() {
  static const std::vector<Copy> copies = [] {
    const std::vector<TFunctionEntry> saved = FunctionList;
    FunctionList.clear();
    RegisterTrimQABUnit();
    std::vector<Copy> registered;
    for (const TFunctionEntry& entry : FunctionList) {
      Copy copy{entry.Name, entry.Func, nullptr};
      for (const Traits& traits : kTraits) {
        if (entry.Name.size() == std::strlen(traits.base) + 2 && entry.Name.rfind(traits.base, 0) == 0) {
          copy.traits = &traits;
        }
      }
      registered.push_back(copy);
    }
    FunctionList = saved;
    return registered;
  }();
  return copies;
}

// A candidate that registers without a row here would escape every test below.
TEST(QabUnit, EveryRegisteredCopyHasItsTraits) {
  ASSERT_EQ(QabCopies().size(), 4 * std::size(kTraits));
  for (const Copy& copy : QabCopies()) EXPECT_NE(copy.traits, nullptr) << copy.name;
}

// Three pages: inaccessible, writable, inaccessible. Strings are laid out by
// hand against either guard, as the validation suite lays them out; a read
// past the string's bytes faults.
class GuardedPage {
 public:
  GuardedPage() : block_(3), front_(block_.page(0)), back_(block_.page(2)) {}

  // Header right behind the front guard; `after` follows the characters.
  CountedString AtStart(const Bytes& chars, const Bytes& after, int32_t length) {
    return Lay(block_.page(1), chars, after, length);
  }
  CountedString AtStart(const Bytes& chars, const Bytes& after) {
    return AtStart(chars, after, static_cast<int32_t>(chars.size()));
  }
  // The characters and then `after` end right before the back guard.
  CountedString AtEnd(const Bytes& chars, const Bytes& after, int32_t length) {
    return Lay(block_.page(2) - after.size() - chars.size() - 8, chars, after, length);
  }
  CountedString AtEnd(const Bytes& chars, const Bytes& after) {
    return AtEnd(chars, after, static_cast<int32_t>(chars.size()));
  }

 private:
  static CountedString Lay(char* header, const Bytes& chars, const Bytes& after, int32_t length) {
    const int32_t count = 1;
    std::memcpy(header, &count, 4);
    std::memcpy(header + 4, &length, 4);
    std::memcpy(header + 8, chars.data(), chars.size());
    std::memcpy(header + 8 + chars.size(), after.data(), after.size());
    return header + 8;
  }

  platform::PageBlock block_;
  platform::InaccessiblePage front_;
  platform::InaccessiblePage back_;
};

// Trims a hand-laid string under the fault guard. The result goes into a
// variable of its own and comes back as bytes: a sharing candidate may hand
// back the laid-out string itself, which the next layout overwrites.
struct GuardedResult {
  bool faulted = false;
  std::string fault;
  bool null = true;
  Bytes text;
};

GuardedResult TrimGuarded(TrimFunction trim, CountedString s) {
  GuardedResult outcome;
  StringVar result("earlier", 7);
  try {
    platform::Guarded([&] { trim(s, result.address()); });
  } catch (const platform::FaultError& fault) {
    outcome.faulted = true;
    outcome.fault = fault.what();
  }
  outcome.null = result.get() == nullptr;
  outcome.text = Text(result.get());
  return outcome;
}

// The storage slack behind the terminator, filled with significant bytes, so
// that a four-byte step that counts them as characters gives a wrong result.
Bytes TerminatorAndSlack(std::size_t length) {
  Bytes after(StorageBytes(length) - length, '\xFF');
  after[0] = '\0';
  if (after.size() > 2) after[2] = 'X';
  return after;
}

// Blank values 0 to 32 in turn, so that no test leans on the space alone.
char Blank(std::size_t k) { return static_cast<char>((k * 11) % 33); }

Bytes Blanks(std::size_t n, std::size_t seed = 0) {
  Bytes text;
  for (std::size_t k = 0; k < n; ++k) text.push_back(Blank(seed + k));
  return text;
}

// Test names and messages show the copy by its registered name.
void PrintTo(const Copy& copy, std::ostream* os) { *os << copy.name; }

class QabCandidate : public ::testing::TestWithParam<Copy> {
 protected:
  TrimFunction trim() const { return GetParam().trim; }
  const Traits& traits() const { return *GetParam().traits; }
};

TEST_P(QabCandidate, SharesOrCopiesAnInputWithNothingToTrim) {
  static constexpr auto kLiteral = MakeLiteral("ABC");
  struct Case {
    Bytes text;
    bool literal;
    bool may_share;
    const char* why;
  };
  const Case cases[] = {
      {"ABC", false, true, "nothing to trim: the sharing candidates share"},
      {"ABC", true, false, "a literal is never shared: StringAssign copies it"},
      {" ABC", false, false, "share test must see the moved start"},
      {"ABC ", false, false, "share test must see the moved end"},
  };
  for (const Case& c : cases) {
    StringVar heap(c.text.data(), static_cast<int32_t>(c.text.size()));
    const CountedString input = c.literal ? kLiteral.handle() : heap.get();
    StringVar result;
    trim()(input, result.address());
    EXPECT_EQ(Text(result.get()), "ABC") << c.why;
    if (c.may_share && traits().shares) {
      EXPECT_EQ(result.get(), input) << c.why;
      EXPECT_EQ(RefCount(input), 2) << c.why;
    } else {
      EXPECT_NE(result.get(), input) << c.why;
      EXPECT_EQ(RefCount(result.get()), 1) << c.why;
      EXPECT_EQ(RefCount(input), c.literal ? kLiteralCount : 1) << c.why;
    }
    EXPECT_EQ(Text(input), c.text) << c.why;
  }
}

// R may hold the only reference to an earlier result (reused in place by the
// resize-and-move candidates, replaced by a fresh string from Pas_3) or a
// share of the input itself, which must then come through unchanged.
TEST_P(QabCandidate, ReusesOrReplacesTheResultStorage) {
  struct Case {
    Bytes input;
    bool result_shares_input;
    const char* why;
  };
  const Case cases[] = {
      {"  ABCDEFGH \t", false, "earlier result of the same size, something to trim"},
      {"ABCDEFGH", false, "earlier result of the same size, nothing to trim"},
      {"  ABCDEFGH \t", true, "R shares the input, something to trim"},
      {"ABCDEFGH", true, "R shares the input, nothing to trim"},
  };
  for (const Case& c : cases) {
    StringVar input(c.input.data(), static_cast<int32_t>(c.input.size()));
    StringVar result;
    if (c.result_shares_input) {
      StringAssign(result.address(), input.get());
    } else {
      StringFromChars(result.address(), "12345678", 8);
    }
    const CountedString earlier = result.get();
    const bool nothing_to_trim = c.input == "ABCDEFGH";
    trim()(input.get(), result.address());

    EXPECT_EQ(Text(result.get()), "ABCDEFGH") << c.why;
    EXPECT_EQ(Text(input.get()), c.input) << c.why;
    const bool shared = nothing_to_trim && traits().shares;
    EXPECT_EQ(RefCount(input.get()), shared ? 2 : 1) << c.why;
    if (shared) {
      EXPECT_EQ(result.get(), input.get()) << c.why;
    } else if (c.result_shares_input) {
      EXPECT_NE(result.get(), input.get()) << c.why;
    } else if (traits().resizes) {
      EXPECT_EQ(result.get(), earlier) << c.why << ": storage not reused";
    } else {
      EXPECT_NE(result.get(), earlier) << c.why << ": expected a fresh string";
    }
  }
}

// The four-byte steps may run into the slack behind the terminator; whatever
// it holds, an all-blank input gives null, and nothing past the storage (a
// multiple of 4 bytes, here ending at the guard page) is read.
TEST_P(QabCandidate, AllBlankGivesNullWhateverTheSlackHolds) {
  GuardedPage memory;
  for (std::size_t length = 1; length <= 12; ++length) {
    const Bytes chars = Blanks(length, length);
    const CountedString s = memory.AtEnd(chars, TerminatorAndSlack(length));
    const GuardedResult outcome = TrimGuarded(trim(), s);
    EXPECT_FALSE(outcome.faulted) << "length " << length << ": " << outcome.fault;
    EXPECT_TRUE(outcome.null) << "length " << length;
    EXPECT_EQ(Text(s), chars);
  }
}

// Every placement of the first and last significant byte against the single
// steps, the word steps and Pas_24's group boundaries, with the string laid
// against the front guard (the backward word loop may read the length field,
// never before the header) and against the back guard (nothing past the
// storage).
TEST_P(QabCandidate, SignificantBytesAtEveryPositionNearTheEnds) {
  GuardedPage memory;
  const char kSignificant[] = {'!', 'x', '\x7F', '\x80', '\xA0', '\xFF'};
  std::size_t pick = 0;
  auto check = [&](const Bytes& chars, const Bytes& expected, const char* shape) {
    const Bytes after = TerminatorAndSlack(chars.size());
    for (const bool at_start : {true, false}) {
      const CountedString s = at_start ? memory.AtStart(chars, after) : memory.AtEnd(chars, after);
      const GuardedResult outcome = TrimGuarded(trim(), s);
      const char* guard = at_start ? "front guard" : "back guard";
      ASSERT_FALSE(outcome.faulted) << shape << ", " << guard << ", length " << chars.size() << ": "
                                    << outcome.fault;
      EXPECT_EQ(outcome.text, expected) << shape << ", " << guard << ", length " << chars.size();
      EXPECT_EQ(Text(s), chars);
    }
  };
  for (std::size_t length = 1; length <= 12; ++length) {
    for (std::size_t pos = 0; pos < length && pos <= 8; ++pos) {
      Bytes chars = Blanks(length, pos);
      chars[pos] = kSignificant[pick++ % std::size(kSignificant)];
      check(chars, chars.substr(pos, 1), "one significant byte");
    }
  }
  for (std::size_t length = 1; length <= 9; ++length) {
    Bytes chars = Blanks(length, length);
    chars.front() = kSignificant[pick++ % std::size(kSignificant)];
    chars.back() = kSignificant[pick++ % std::size(kSignificant)];
    check(chars, chars, "significant at both ends");
  }
}

// The word test must count a byte as significant exactly when it is above
// 32, in every lane of the first forward and the first backward word: bytes
// 128 to 255 through the OR (160 has low bits of 32 and no carry of its
// own), 33 to 127 through the addition, 0 to 32 through neither.
TEST_P(QabCandidate, WordTestJudgesEveryByteValueInEveryLane) {
  StringVar result;
  for (const char fill : {'\0', '\x1F', ' '}) {
    for (std::size_t lead = 4; lead <= 7; ++lead) {
      for (std::size_t trail = 4; trail <= 7; ++trail) {
        for (int v = 0; v <= 255; ++v) {
          Bytes chars(lead, fill);
          chars.push_back(static_cast<char>(v));
          chars.append(trail, fill);
          StringVar input(chars.data(), static_cast<int32_t>(chars.size()));
          trim()(input.get(), result.address());
          const Bytes expected = v > 32 ? Bytes(1, static_cast<char>(v)) : Bytes();
          ASSERT_EQ(Text(result.get()), expected)
              << "byte " << v << " after " << lead << " and before " << trail << " blanks of " << int(fill);
        }
      }
    }
  }
  // Whole words of one value: four bytes of 160 are significant, of 32 or 0 blank.
  const struct {
    Bytes chars;
    Bytes expected;
  } words[] = {
      {"    \xA0\xA0\xA0\xA0    ", "\xA0\xA0\xA0\xA0"},
      {"A" + Bytes(8, ' ') + "B", "A" + Bytes(8, ' ') + "B"},
      {"A" + Bytes(8, '\0') + "B", "A" + Bytes(8, '\0') + "B"},
      {Bytes(12, ' '), ""},
      {Bytes(12, '\0'), ""},
  };
  for (const auto& w : words) {
    StringVar input(w.chars.data(), static_cast<int32_t>(w.chars.size()));
    trim()(input.get(), result.address());
    EXPECT_EQ(Text(result.get()), w.expected);
  }
}

// A length field of 0 is the empty string: null, and no character read (the
// first character would lie on the guard page). A forged negative length is
// treated the same way rather than sending a scan through memory.
TEST_P(QabCandidate, NonPositiveLengthFieldGivesNullWithoutReadingACharacter) {
  GuardedPage memory;
  for (const int32_t length : {0, -1}) {
    const GuardedResult outcome = TrimGuarded(trim(), memory.AtEnd("", "", length));
    EXPECT_FALSE(outcome.faulted) << "length field " << length << ": " << outcome.fault;
    EXPECT_TRUE(outcome.null) << "length field " << length;
  }
}

// The validation suite's own layouts: "123456789" and a zero byte at each of
// sixteen distances from the back guard (zero bytes in between), and a string
// of 4088 characters filling a page between two guards.
TEST_P(QabCandidate, ValidationSuitePlacementsNeverFault) {
  GuardedPage memory;
  for (std::size_t behind = 0; behind < 16; ++behind) {
    const GuardedResult outcome =
        TrimGuarded(trim(), memory.AtEnd(Bytes("123456789", 9) + '\0', Bytes(behind, '\0')));
    ASSERT_FALSE(outcome.faulted) << behind << " bytes behind: " << outcome.fault;
    EXPECT_EQ(outcome.text, "123456789");
  }
  Bytes page(4088, '\0');
  for (std::size_t k = 0; k + 1 < page.size(); ++k) page[k] = static_cast<char>((k + 8) % 255);
  const GuardedResult outcome = TrimGuarded(trim(), memory.AtStart(page, ""));
  ASSERT_FALSE(outcome.faulted) << outcome.fault;
  EXPECT_EQ(outcome.text, page.substr(25, 4071 - 25 + 1));
}

INSTANTIATE_TEST_SUITE_P(QabUnit, QabCandidate, ::testing::ValuesIn(QabCopies()),
                         [](const ::testing::TestParamInfo<Copy>& param) { return param.param.name; });

// An allocation failure inside StringSetLength is the one way a candidate
// can end abnormally; the exception must unwind through the hand-written
// frames to the caller. Missing or wrong unwind information there makes the
// runtime terminate the process instead.
constexpr int kCaught = 3;
constexpr int kNotThrown = 4;

[[noreturn]] void TrimUnderAddressSpaceLimit(TrimFunction trim) {
  constexpr int32_t kLength = 64 << 20;
  CountedString input = StringNew(kLength);
  std::memset(input, 'A', kLength);
  input[0] = ' ';  // something to trim, so the sharing routines resize too
  // Leave room for the exception but none for a second 64 MB string.
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages == 0) std::_Exit(1);
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (16 << 20);
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(1);
  CountedString result = nullptr;
  try {
    trim(input, &result);
  } catch (const std::bad_alloc&) {
    std::_Exit(kCaught);
  }
  std::_Exit(kNotThrown);
}

TEST(QabUnitDeathTest, OutOfMemoryUnwindsThroughHandWrittenFrames) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime needs more address space than the limit leaves";
#endif
  for (const Copy& copy : QabCopies()) {
    if (copy.name.find("_IA32_") == std::string::npos) continue;
    EXPECT_EXIT(TrimUnderAddressSpaceLimit(copy.trim), ::testing::ExitedWithCode(kCaught), "") << copy.name;
  }
}

}  // namespace
}  // namespace kestrel
