// The real catalogue, registered once per test program exactly as at
// start-up, for tests driven over every shipped candidate.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.h"

namespace kestrel::testing {

// Every registration in module order, unsorted. FunctionList is left as it was.
const std::vector<TFunctionEntry>& ShippedCatalogue();
// The same entries in catalogue order (after SortFunctionList).
const std::vector<TFunctionEntry>& SortedShippedCatalogue();
// Names of the sorted catalogue, for parameterised tests.
std::vector<std::string> ShippedCandidateNames();
// The entry point registered under `name`, or null.
TrimFunction ShippedCandidate(const std::string& name);

// Written out by hand, for tests that hold the registration to it: the base
// names of the shipped candidates in module registration order (MVT, HVN,
// GYN, RTL, QAB).
const std::vector<std::string>& ShippedBaseNamesInModuleOrder();
// The registered names of these bases' copies, base by base: "_a" to "_d",
// and only "_a" for the reference (Trim_RTL_Pas_1), which has one copy.
std::vector<std::string> CopyNames(const std::vector<std::string>& bases);

}  // namespace kestrel::testing
