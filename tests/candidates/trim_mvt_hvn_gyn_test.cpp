// What tells the candidates of authors MVT, HVN and GYN apart: which of them
// share an input that needs no trimming, which hand back a literal as itself,
// that a length field of 0 gives null whatever byte is stored first, and that
// none reads outside the length field and the characters. Every case runs on
// every copy, so a copy registered under the wrong entry shows up too.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "candidates/trim_contract.h"
#include "candidates/trim_gyn_unit.h"
#include "candidates/trim_hvn_unit.h"
#include "candidates/trim_mvt_unit.h"
#include "catalogue/catalogue.h"
#include "platform/fault_guard.h"
#include "platform/page_protection.h"

namespace kestrel {
namespace {

struct Traits {
  const char* base;
  // Nothing to trim: the result is the input itself with one more reference.
  bool shares;
  // ... and a literal input comes back as the literal, count still -1,
  // instead of as a fresh copy.
  bool shares_literal;
  // Reads the first stored byte even when the length field is 0 (the end
  // test of GYN looks at it before the count is tested). Every string the
  // string operations build has its terminator there.
  bool reads_first_byte_of_empty;
};

const Traits kTraits[] = {
    {"Trim_MVT_Pas_11", true, false, false}, {"Trim_MVT_IA32_1", false, false, false},
    {"Trim_MVT_IA32_2", true, false, false}, {"Trim_MVT_IA32_3", true, false, false},
    {"Trim_MVT_IA32_4", true, false, false}, {"Trim_MVT_IA32_5", true, false, false},
    {"Trim_MVT_IA32_6", true, false, false}, {"Trim_MVT_IA32_7", true, false, false},
    {"Trim_HVN_PAS_1", true, false, false},  {"Trim_HVN_IA32_1", true, true, false},
    {"Trim_HVN_IA32_2", true, true, false},  {"Trim_GYN_IA32_1", true, true, true},
};

struct Copy {
  std::string name;
  TrimFunction trim;
  const Traits* traits;
};

void PrintTo(const Copy& copy, std::ostream* out) { *out << copy.name; }

// The copies these three modules register, in registration order.
std::vector<Copy> Copies() {
  const std::vector<TFunctionEntry> saved = FunctionList;
  FunctionList.clear();
  RegisterTrimMVTUnit();
  RegisterTrimHVNUnit();
  RegisterTrimGYNUnit();
  std::vector<Copy> copies;
  for (const TFunctionEntry& entry : FunctionList) {
    const Traits* traits = nullptr;
    for (const Traits& t : kTraits) {
      if (entry.Name.size() == std::strlen(t.base) + 2 && entry.Name.rfind(t.base, 0) == 0) traits = &t;
    }
    copies.push_back(Copy{entry.Name, entry.Func, traits});
  }
  FunctionList = saved;
  return copies;
}

std::string Text(CountedString s) { return std::string(StringChars(s), static_cast<std::size_t>(StringLength(s))); }

CountedString NewString(const std::string& text) {
  CountedString s = nullptr;
  StringFromChars(&s, text.data(), static_cast<int32_t>(text.size()));
  return s;
}

class Candidate : public ::testing::TestWithParam<Copy> {
 protected:
  void SetUp() override { ASSERT_NE(GetParam().traits, nullptr) << GetParam().name << " has no traits row"; }
  TrimFunction trim() const { return GetParam().trim; }
  const Traits& traits() const { return *GetParam().traits; }
};

constexpr auto kLiteralAB = MakeLiteral("AB");
constexpr auto kLiteralA = MakeLiteral("A");
constexpr auto kLiteralPadded = MakeLiteral(" A ");
constexpr auto kLiteralBlanks = MakeLiteral("  ");

struct SharingCase {
  std::string text;          // the input, built on the heap with count 1 ...
  CountedString literal;     // ... unless this literal is given
  std::string expected;
  const char* why;
};

TEST_P(Candidate, SharesOnlyWhenNothingIsTrimmed) {
  const SharingCase cases[] = {
      {"AB", nullptr, "AB", "both ends significant"},
      {"A", nullptr, "A", "one significant byte is both ends"},
      {"\x80", nullptr, "\x80", "a high byte is significant"},
      {"\xFF \x21", nullptr, "\xFF \x21", "high first byte, inner blank stays"},
      {"A ", nullptr, "A", "significant first byte, blank last: scans"},
      {" A", nullptr, "A", "blank first byte, significant last: scans"},
      {"A   ", nullptr, "A", "only the first byte significant"},
      {"   A", nullptr, "A", "only the last byte significant"},
      {std::string("\0x\0", 3), nullptr, "x", "zero bytes are blanks"},
      {" ", nullptr, "", "one blank"},
      {std::string(1, '\0'), nullptr, "", "one zero byte"},
      {"", kLiteralAB.handle(), "AB", "literal, both ends significant"},
      {"", kLiteralA.handle(), "A", "literal of one significant byte"},
      {"", kLiteralPadded.handle(), "A", "literal that needs trimming"},
      {"", kLiteralBlanks.handle(), "", "literal of blanks"},
  };
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(c.why);
    CountedString input = c.literal != nullptr ? c.literal : NewString(c.text);
    const int32_t count_before = RefCount(input);
    CountedString result = NewString("earlier result");  // must be released
    trim()(input, &result);

    const bool untrimmed = !c.expected.empty() && c.expected == Text(input);
    const bool shared =
        untrimmed && traits().shares && (c.literal == nullptr || traits().shares_literal);
    EXPECT_EQ(Text(result), c.expected);
    if (c.expected.empty()) {
      EXPECT_EQ(result, nullptr) << "empty result must be null";
    } else if (shared) {
      EXPECT_EQ(result, input) << "expected the input shared";
      EXPECT_EQ(RefCount(input), c.literal != nullptr ? kLiteralCount : count_before + 1);
    } else {
      EXPECT_NE(result, input) << "expected a fresh copy";
      EXPECT_EQ(RefCount(result), 1);
      EXPECT_EQ(RefCount(input), count_before);
    }
    StringClear(&result);
    if (c.literal == nullptr) StringClear(&input);
  }
}

// A length field of 0 means the empty string, whatever the storage holds
// behind it: a candidate that looks at the first stored byte before the
// count, or shares what it takes for an untrimmed input, returns it.
TEST_P(Candidate, LengthFieldZeroGivesNull) {
  const std::string stored_texts[] = {"A", "AB", "\x80", " ", std::string(1, '\0'), " A"};
  for (const std::string& stored : stored_texts) {
    SCOPED_TRACE(::testing::PrintToString(stored));
    CountedString input = NewString(stored);
    LengthField(input) = 0;
    CountedString result = NewString("earlier result");
    trim()(input, &result);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(RefCount(input), 1) << "a length-0 input must not be shared";
    StringClear(&result);
    StringClear(&input);
  }
}

// Every string of length 0 to 4 over an alphabet of both blanks and
// significant bytes at the edges (0, 32 | 33, 127, 128, 255) against the
// reference: catches a signed byte compare, an off-by-one bound and a wrong
// register handed to the string operation.
TEST_P(Candidate, AgreesWithTheReferenceOnAllShortStrings) {
  const unsigned char alphabet[] = {0, 9, 32, 33, 'A', 127, 128, 255};
  constexpr int kSymbols = sizeof(alphabet);
  CountedString result = nullptr;
  CountedString expected = nullptr;
  int failures = 0;
  for (int length = 0; length <= 4 && failures < 5; ++length) {
    int combinations = 1;
    for (int k = 0; k < length; ++k) combinations *= kSymbols;
    for (int n = 0; n < combinations && failures < 5; ++n) {
      std::string text;
      for (int k = 0, rest = n; k < length; ++k, rest /= kSymbols) {
        text.push_back(static_cast<char>(alphabet[rest % kSymbols]));
      }
      CountedString input = NewString(text);
      trim()(input, &result);
      ReferenceTrim(input, &expected);
      if (Text(result) != Text(expected) || (expected == nullptr) != (result == nullptr)) {
        ADD_FAILURE() << "input " << ::testing::PrintToString(text) << " gave "
                      << ::testing::PrintToString(Text(result)) << ", expected "
                      << ::testing::PrintToString(Text(expected));
        ++failures;
      }
      StringClear(&input);
    }
  }
  StringClear(&result);
  StringClear(&expected);
}

// Strings laid out by hand against an inaccessible page: once with the last
// character right in front of it (no terminator, no slack), once with the
// reference count right behind it. A read outside the header and the
// characters faults and the guard turns the fault into an error.
TEST_P(Candidate, ReadsOnlyTheLengthFieldAndTheCharacters) {
  using platform::kGuardPageSize;
  platform::PageBlock block(3);
  platform::InaccessiblePage before(block.page(0));
  platform::InaccessiblePage after(block.page(2));
  char* const data = block.page(1);

  // Lays out count 1, the length and the characters so that the characters
  // end at the page end, or the header starts at the page start.
  auto lay_out = [&](const std::string& text, int32_t length_field, bool at_end) {
    char* first = at_end ? data + kGuardPageSize - text.size() : data + 8;
    std::memset(data, 0x41, kGuardPageSize);  // anything read by mistake is significant
    const int32_t count = 1;
    std::memcpy(first - 8, &count, 4);
    std::memcpy(first - 4, &length_field, 4);
    std::memcpy(first, text.data(), text.size());
    return static_cast<CountedString>(first);
  };

  struct GuardCase {
    std::string text;
    std::string expected;
  };
  // Lengths are multiples of 4, so the header ending at the characters stays
  // 4-byte aligned for the string operations that count a share.
  const GuardCase cases[] = {
      {"ABCD", "ABCD"},
      {"    ", ""},
      {"x   ", "x"},
      {"   x", "x"},
      {"  xyzw  ", "xyzw"},
      {std::string(100, ' '), ""},
      {std::string(4087, ' ') + "z", "z"},  // as long as the page allows
      {"z" + std::string(4087, '\t'), "z"},
  };
  CountedString result = nullptr;
  for (const GuardCase& c : cases) {
    for (const bool at_end : {true, false}) {
      SCOPED_TRACE(::testing::PrintToString(c.text.substr(0, 8)) + " of length " + std::to_string(c.text.size()) +
                   (at_end ? ", characters end at the page" : ", header starts at the page"));
      const CountedString input = lay_out(c.text, static_cast<int32_t>(c.text.size()), at_end);
      EXPECT_NO_THROW(platform::Guarded([&] { trim()(input, &result); }));
      EXPECT_EQ(Text(result), c.expected);
      StringClear(&result);  // before the storage it may share is laid out again
    }
  }
  // Length field 0 with the header right in front of the page: there is no
  // stored byte at all.
  if (!traits().reads_first_byte_of_empty) {
    const CountedString input = lay_out("", 0, true);
    EXPECT_NO_THROW(platform::Guarded([&] { trim()(input, &result); })) << "length 0, nothing stored";
    EXPECT_EQ(result, nullptr);
  }
  StringClear(&result);
}

#if !defined(__SANITIZE_ADDRESS__)
// Reads the virtual size of this process from /proc/self/statm, in bytes.
rlim_t VirtualSize() {
  unsigned long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
  std::fclose(statm);
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}
#endif

// An out-of-memory error inside the string operation that builds the result
// reaches the caller through the candidate's own frame: it needs correct
// unwind notes for every push, pop and stack adjustment. The input is a
// forged string of nearly 2 GiB in reserved memory of which only the first
// and the last page are touched; the address-space limit makes the copy of
// its characters fail.
TEST_P(Candidate, OutOfMemoryInsideTheStringOperationUnwindsToTheCaller) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator does not report an exhausted address space as bad_alloc";
#else
  constexpr int32_t kLength = 0x7FFF0000;
  const std::size_t bytes = static_cast<std::size_t>(kLength) + 16;
  void* area = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  const CountedString input = static_cast<char*>(area) + 8;
  RefCountField(input) = 1;
  LengthField(input) = kLength;
  input[0] = ' ';  // a leading blank keeps the sharers from sharing
  input[1] = 'A';
  input[kLength - 1] = 'Z';

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = VirtualSize() + (rlim_t{256} << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  CountedString result = nullptr;
  bool caught = false;
  try {
    trim()(input, &result);
  } catch (const std::bad_alloc&) {
    caught = true;
  }
  setrlimit(RLIMIT_AS, &saved);
  munmap(area, bytes);
  EXPECT_TRUE(caught);
  EXPECT_EQ(result, nullptr);
  StringClear(&result);
#endif
}

INSTANTIATE_TEST_SUITE_P(MvtHvnGyn, Candidate, ::testing::ValuesIn(Copies()),
                         [](const ::testing::TestParamInfo<Copy>& copy) { return copy.param.name; });

}  // namespace
}  // namespace kestrel
