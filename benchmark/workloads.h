// The two fixed benchmark workloads, built once at window creation and only
// read afterwards. Every non-empty element is a heap string of its own with
// count 1; empty elements are null.
#pragma once

#include <vector>

#include "candidates/counted_string.h"

namespace kestrel {

constexpr int SubBench1NoOfStrings = 122;
constexpr int SubBench2NoOfStrings = 1000;
constexpr int SubBench2MaxLength = 170;

extern std::vector<CountedString> SubBench1Strings;  // SubBench1NoOfStrings strings
extern std::vector<CountedString> SubBench2Strings;  // SubBench2NoOfStrings strings

void FillSubBench1Strings();
// The same strings into another array (the drift gauge keeps its own).
void FillSubBench1Strings(std::vector<CountedString>& strings);
// Takes exactly SubBench2NoOfStrings draws from the generator.
void FillSubBench2Strings();
void FillSubBench2Strings(std::vector<CountedString>& strings);
// Both, as the two above build them, in a region of their own where they
// lie at the same addresses within their pages in every process
// (benchmark/workload_place.h): what a benchmark child under slice timing
// times. ReleaseWorkloads then lets the region go.
void FillWorkloadsInPlace();
// Releases both workloads (program end).
void ReleaseWorkloads();

}  // namespace kestrel
