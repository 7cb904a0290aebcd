// The real catalogue, registered once per test program exactly as at
// start-up, for tests driven over every registered candidate: the shipped
// modules and every drop-in module that the build found.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/catalogue.h"

namespace kestrel::testing {

// Every registration in module order, unsorted. FunctionList is left as it was.
const std::vector<TFunctionEntry>& ShippedCatalogue();
// The same entries in catalogue order (after SortFunctionList). A name that
// breaks the grammar leaves them in registration order; the name-grammar test
// fails with the registry's error.
const std::vector<TFunctionEntry>& SortedShippedCatalogue();
// Names of the sorted catalogue, for parameterised tests.
std::vector<std::string> ShippedCandidateNames();
// The name of a parameterised test over candidate names: the candidate's
// name, with every character that a test name may not hold made '_'.
std::string CandidateTestName(const ::testing::TestParamInfo<std::string>& info);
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
