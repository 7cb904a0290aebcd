// Ownership, copy-on-write and release-order rules of the counted string.
#include "candidates/counted_string.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kestrel {
namespace {

std::string Text(CountedString s) { return std::string(StringChars(s), static_cast<std::size_t>(StringLength(s))); }

CountedString Heap(const std::string& text) {
  CountedString s = nullptr;
  StringFromChars(&s, text.data(), static_cast<int32_t>(text.size()));
  return s;
}

static constexpr auto kLiteralAbc = MakeLiteral("ABC");

TEST(CountedStringLayout, HeaderTerminatorAndStorageMultipleOfFour) {
  for (int32_t n : {1, 2, 3, 4, 5, 7, 8, 100}) {
    CountedString s = StringNew(n);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(RefCountField(s), 1);
    EXPECT_EQ(LengthField(s), n);
    EXPECT_EQ(s[n], 0);
    EXPECT_EQ(StorageBytes(static_cast<std::size_t>(n)) % 4, 0u);
    EXPECT_GE(StorageBytes(static_cast<std::size_t>(n)), static_cast<std::size_t>(n) + 1);
    StringRelease(s);
  }
  EXPECT_EQ(StringNew(0), nullptr);
  EXPECT_EQ(StringNew(-3), nullptr);
}

TEST(CountedStringLayout, NullAndZeroLengthReadAsEmpty) {
  EXPECT_EQ(StringLength(nullptr), 0);
  EXPECT_EQ(*StringChars(nullptr), 0);
  CountedString s = Heap("A");
  LengthField(s) = 0;  // forged, as the validation suite does
  EXPECT_EQ(StringLength(s), 0);
  CountedString copy = nullptr;
  StringCopy(s, 1, 1, &copy);
  EXPECT_EQ(copy, nullptr);
  LengthField(s) = 1;
  StringRelease(s);
}

TEST(CountedStringLiteral, LivesInReadOnlyMemoryWithCountMinusOne) {
  CountedString lit = kLiteralAbc.handle();
  EXPECT_EQ(RefCountField(lit), -1);
  EXPECT_EQ(Text(lit), "ABC");
  EXPECT_EQ(lit[3], 0);
  StringRelease(lit);  // never counted
  EXPECT_EQ(RefCountField(lit), -1);
  EXPECT_DEATH(lit[0] = 'x', "");
}

// How each assigning operation treats a source of each kind.
struct AssignCase {
  const char* what;
  void (*assign)(CountedString*, CountedString);
  bool literal_source;
  bool expect_shared;
  int32_t expect_source_count;
};

class CountedStringAssign : public ::testing::TestWithParam<AssignCase> {};

TEST_P(CountedStringAssign, SharesOrCopiesAsTheSourceKindDemands) {
  const AssignCase& c = GetParam();
  CountedString source = c.literal_source ? kLiteralAbc.handle() : Heap("ABC");
  CountedString var = Heap("old");
  c.assign(&var, source);
  EXPECT_EQ(var == source, c.expect_shared) << c.what;
  EXPECT_EQ(Text(var), "ABC");
  EXPECT_EQ(RefCountField(source), c.expect_source_count);
  if (!c.expect_shared) {
    EXPECT_EQ(RefCountField(var), 1);
    LengthField(var) = 0;  // a copy of a literal has a writable header
    LengthField(var) = 3;
  }
  StringClear(&var);
  EXPECT_EQ(var, nullptr);
  if (!c.literal_source) {
    EXPECT_EQ(RefCountField(source), 1);
    StringRelease(source);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountedStringAssign,
    ::testing::Values(AssignCase{"Assign heap shares", StringAssign, false, true, 2},
                      AssignCase{"Assign literal copies", StringAssign, true, false, -1},
                      AssignCase{"AssignLocal heap shares", StringAssignLocal, false, true, 2},
                      AssignCase{"AssignLocal literal shares uncounted", StringAssignLocal, true, true, -1}));

TEST(CountedStringAssign, OwnValueKeepsCountAndNullSourceClears) {
  CountedString var = Heap("X");
  StringAssign(&var, var);
  EXPECT_EQ(RefCountField(var), 1);
  EXPECT_EQ(Text(var), "X");
  StringAssign(&var, nullptr);
  EXPECT_EQ(var, nullptr);
}

TEST(CountedStringSetLength, SoleOwnerResizesSharedHolderKeepsItsCopy) {
  CountedString first = Heap("ABCDEF");
  CountedString second = nullptr;
  StringAssign(&second, first);  // count 2
  StringSetLength(&second, 3);
  EXPECT_NE(second, first);
  EXPECT_EQ(Text(first), "ABCDEF");
  EXPECT_EQ(RefCountField(first), 1);
  EXPECT_EQ(Text(second), "ABC");
  EXPECT_EQ(second[3], 0);

  // Sole owner: the characters stay, the length changes in place.
  StringSetLength(&second, 2);
  EXPECT_EQ(Text(second), "AB");
  EXPECT_EQ(second[2], 0);
  StringSetLength(&second, 300);
  EXPECT_EQ(LengthField(second), 300);
  EXPECT_EQ(std::memcmp(second, "AB", 2), 0);
  EXPECT_EQ(second[300], 0);

  StringSetLength(&second, 0);
  EXPECT_EQ(second, nullptr);
  StringSetLength(&second, 2);  // from null
  EXPECT_EQ(LengthField(second), 2);
  StringRelease(second);

  CountedString lit = kLiteralAbc.handle();
  StringSetLength(&lit, 2);  // a literal is never resized in place
  EXPECT_EQ(Text(lit), "AB");
  EXPECT_EQ(Text(kLiteralAbc.handle()), "ABC");
  StringRelease(lit);
  StringRelease(first);
}

struct CopyCase {
  int32_t index;
  int32_t count;
  const char* expected;  // nullptr: the result is null
};

class CountedStringCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CountedStringCopy, ClampsIndexAndCount) {
  const CopyCase& c = GetParam();
  CountedString source = Heap("ABCDE");
  CountedString dest = Heap("old");
  StringCopy(source, c.index, c.count, &dest);
  if (c.expected == nullptr) {
    EXPECT_EQ(dest, nullptr);
  } else {
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(Text(dest), c.expected);
    EXPECT_NE(dest, source);
    EXPECT_EQ(RefCountField(dest), 1);
  }
  EXPECT_EQ(RefCountField(source), 1);
  StringRelease(dest);
  StringRelease(source);
}

INSTANTIATE_TEST_SUITE_P(Cases, CountedStringCopy,
                         ::testing::Values(CopyCase{1, 5, "ABCDE"},   // whole string: still a copy
                                           CopyCase{0, 2, "AB"},      // index 0 starts at the first
                                           CopyCase{-4, 1, "A"},      // negative index too
                                           CopyCase{4, 99, "DE"},     // count clamped to the rest
                                           CopyCase{6, 1, nullptr},   // past the end
                                           CopyCase{2, -1, nullptr},  // negative count
                                           CopyCase{2, 0, nullptr}));  // zero count: null

TEST(CountedStringFromChars, SourceInsideTheDestinationsOwnStorage) {
  CountedString var = Heap("xxABCxx");
  StringFromChars(&var, var + 2, 3);
  EXPECT_EQ(Text(var), "ABC");
  CountedString copy = Heap("0123456789");
  StringCopy(copy, 3, 4, &copy);
  EXPECT_EQ(Text(copy), "2345");
  StringFromChars(&var, nullptr, 4);  // no source: characters undefined, length set
  EXPECT_EQ(LengthField(var), 4);
  StringRelease(var);
  StringRelease(copy);
}

TEST(CountedStringMoveBytes, OverlapInBothDirectionsAndNonPositiveCounts) {
  char buffer[] = "0123456789";
  MoveBytes(buffer, buffer + 2, 5);
  EXPECT_STREQ(buffer, "0101234789");
  MoveBytes(buffer + 2, buffer, 5);
  EXPECT_STREQ(buffer, "0123434789");
  MoveBytes(buffer, buffer + 5, 0);
  MoveBytes(buffer, buffer + 5, -1);
  MoveBytes(buffer, buffer, 4);
  EXPECT_STREQ(buffer, "0123434789");
}

#if !defined(__SANITIZE_ADDRESS__)
// In a child whose address space is capped, so that the allocation really
// cannot be satisfied: the failure is an exception and the variable keeps its
// old value, never a half-built header. (The sanitizer's allocator aborts on
// exhaustion instead, so this runs in the plain build only.)
TEST(CountedStringAllocation, FailureRaisesOutOfMemoryAndKeepsTheOldValue) {
  EXPECT_EXIT(
      {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = 512u << 20;
        setrlimit(RLIMIT_AS, &limit);
        int caught = 0;
        try {
          StringNew(1 << 30);
        } catch (const std::bad_alloc&) {
          ++caught;
        }
        CountedString var = Heap("keep");
        try {
          StringSetLength(&var, 1 << 30);
        } catch (const std::bad_alloc&) {
          ++caught;
        }
        try {
          StringFromChars(&var, nullptr, 1 << 30);
        } catch (const std::bad_alloc&) {
          ++caught;
        }
        std::exit(caught == 3 && Text(var) == "keep" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace kestrel
