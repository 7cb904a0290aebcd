/*
 * Builds two string tables for timing: a fixed one of padded short texts, alphabet runs and low
 * byte codes, and a generated one in which each string extends the one before by a drawn
 * character. Every non-empty text is assembled in a std::string, then copied by Make into a
 * counted block. The tables own their blocks singly or, after FillWorkloadsInPlace, lie together
 * in one region; in_place records which, and the fills without arguments and ReleaseWorkloads
 * check it before touching old strings.
 */
#include "benchmark/workloads.h"

#include <memory>
#include <string>

#include "benchmark/random.h"
#include "benchmark/workload_place.h"

namespace kestrel {

uint32_t RandomSeed = 0;
uint64_t RandomDraws = 0;
std::vector<CountedString> SubBench1Strings;
std::vector<CountedString> SubBench2Strings;

namespace {

// The region the workloads lie in, if FillWorkloadsInPlace built them.
std::unique_ptr<WorkloadRegion> in_place;

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

CountedString Make(const std::string& text) {
  // Must start null, since StringFromChars releases whatever the variable held. Empty text leaves
  // it null.
  CountedString s = nullptr;
  StringFromChars(&s, text.data(), static_cast<int32_t>(text.size()));
  return s;
}

std::string Padded(int leading, const std::string& text, int trailing) {
  return std::string(static_cast<std::size_t>(leading), ' ') + text +
         std::string(static_cast<std::size_t>(trailing), ' ');
}

void ReleaseAll(std::vector<CountedString>& strings) {
  for (CountedString& s : strings) StringClear(&s);
  strings.clear();
}

}  // namespace

void FillSubBench1Strings() {
  // The region holds both tables, so refilling this one also empties the other. ReleaseAll must
  // not see region strings: it would release their blocks one by one.
  if (in_place) ReleaseWorkloads();
  FillSubBench1Strings(SubBench1Strings);
}

void FillSubBench1Strings(std::vector<CountedString>& strings) {
  struct Row {
    int leading;
    const char* text;
    int trailing;
  };
  static const Row kShort[] = {
      {0, "A", 0},    {1, "A", 0},    {0, "A", 1},    {1, "A", 1},      {1, "AB", 0},
      {0, "AB", 1},   {1, "AB", 1},   {0, "ABC", 1},  {1, "ABC", 0},    {1, "ABC", 1},
      {0, "ABC", 2},  {2, "ABC", 0},  {2, "ABC", 2},  {0, "ABCD", 2},   {2, "ABCD", 0},
      {2, "ABCD", 2}, {0, "ABCD", 3}, {3, "ABCD", 0}, {3, "ABCD", 3},   {0, "ABCDE", 3},
      {3, "ABCDE", 0}, {3, "ABCDE", 3}, {0, "ABCDEF", 4}, {4, "ABCDEF", 0}, {3, "ABCDEF", 3},
  };
  // The prefixes from 2 to 21 letters, then four texts that skip the letter V.
  std::vector<std::string> growing;
  for (int n = 2; n <= 21; ++n) growing.push_back(kAlphabet.substr(0, static_cast<std::size_t>(n)));
  for (const char* text : {"ABCDEFGHIJKLMNOPQRSTUW", "ABCDEFGHIJKLMNOPQRSTUWX", "ABCDEFGHIJKLMNOPQRSTUWXY",
                           "ABCDEFGHIJKLMNOPQRSTUWXYZ"}) {
    growing.push_back(text);
  }

  ReleaseAll(strings);
  strings.push_back(nullptr);                                                // 0
  for (const Row& row : kShort) strings.push_back(Make(Padded(row.leading, row.text, row.trailing)));
  for (int n = 1; n <= 10; ++n) strings.push_back(Make(Padded(n, kAlphabet, 0)));  // 26..35
  for (int n = 1; n <= 11; ++n) strings.push_back(Make(Padded(0, kAlphabet, n)));  // 36..46
  // Nothing to trim here: 20 prefixes and 4 texts, lengths 2 to 25, make 24 strings a round.
  for (int copy = 0; copy < 3; ++copy) {                                     // 47..118
    for (const std::string& text : growing) strings.push_back(Make(text));
  }
  std::string codes;                                                         // 119
  // Codes 1 to 32 count as blank, so a trim leaves 33 to 80, 48 characters.
  for (int n = 1; n <= 80; ++n) codes.push_back(static_cast<char>(n));
  strings.push_back(Make(codes));
  codes.clear();                                                             // 120
  for (int n = 1; n <= 50; ++n) codes.push_back(static_cast<char>(n));
  // Blank at both ends: 32 leading and 30 trailing bytes go, leaving 33 to 50, 18 characters.
  for (int n = 1; n <= 30; ++n) codes.push_back(static_cast<char>(n));
  strings.push_back(Make(codes));
  strings.push_back(nullptr);                                       // 121
}

void FillSubBench2Strings() {
  if (in_place) ReleaseWorkloads();
  FillSubBench2Strings(SubBench2Strings);
}

void FillSubBench2Strings(std::vector<CountedString>& strings) {
  ReleaseAll(strings);
  std::string work;
  for (int i = 0; i < SubBench2NoOfStrings; ++i) {
    // Tested before the append, so lengths run from 1 to 171, then restart: five full rounds and a
    // last one ending at 145 make 1000.
    if (work.size() > static_cast<std::size_t>(SubBench2MaxLength)) work.clear();
    work.push_back(static_cast<char>(RandomInt(226) + 29));
    strings.push_back(Make(work));
  }
}

void FillWorkloadsInPlace() {
  ReleaseWorkloads();
  in_place = std::make_unique<WorkloadRegion>();
  in_place->Fill(SubBench1Strings, SubBench2Strings);
}

void ReleaseWorkloads() {
  if (in_place) {
    // Their blocks go with the region.
    SubBench1Strings.clear();
    SubBench2Strings.clear();
    // Destroys the region only after both tables have dropped their handles, so neither is left
    // pointing into it.
    in_place.reset();
    return;
  }
  ReleaseAll(SubBench1Strings);
  ReleaseAll(SubBench2Strings);
}

}  // namespace kestrel
