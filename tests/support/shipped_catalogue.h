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

}  // namespace kestrel::testing
