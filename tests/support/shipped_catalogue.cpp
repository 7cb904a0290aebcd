/*
 * Takes the registered catalogue out of the global FunctionList without lasting effect on it: the
 * list is saved, refilled by RegisterAllCandidates, copied and put back. Two function-local
 * statics keep one snapshot in registration order and one sorted, each made at its first use. The
 * names for parameterised tests and the lookup by name both read the sorted one. The base names
 * are a separate, hand-written list that CopyNames expands, so a test can compare it with what was
 * registered.
 */
#include "support/shipped_catalogue.h"

#include <cctype>
#include <exception>

#include "candidates/registration.h"

namespace kestrel::testing {

namespace {

std::vector<TFunctionEntry> Register(bool sorted) {
  const std::vector<TFunctionEntry> saved = FunctionList;
  FunctionList.clear();
  RegisterAllCandidates();
  if (sorted) {
    try {
      SortFunctionList();
    } catch (const std::exception&) {
      // Registration order then; the name-grammar test says why.
      FunctionList.clear();
      // A sort that threw gives no promise about the order it left, so the list is emptied and
      // filled afresh.
      RegisterAllCandidates();
    }
  }
  std::vector<TFunctionEntry> registered = FunctionList;
  FunctionList = saved;
  return registered;
}

}  // namespace

const std::vector<TFunctionEntry>& ShippedCatalogue() {
  static const std::vector<TFunctionEntry> catalogue = Register(false);
  return catalogue;
}

const std::vector<TFunctionEntry>& SortedShippedCatalogue() {
  static const std::vector<TFunctionEntry> catalogue = Register(true);
  return catalogue;
}

std::vector<std::string> ShippedCandidateNames() {
  std::vector<std::string> names;
  for (const TFunctionEntry& entry : SortedShippedCatalogue()) names.push_back(entry.Name);
  return names;
}

std::string CandidateTestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    // isalnum is undefined for negative values, hence the cast. Names that differ only in replaced
    // characters would come out equal.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

TrimFunction ShippedCandidate(const std::string& name) {
  for (const TFunctionEntry& entry : SortedShippedCatalogue()) {
    if (entry.Name == name) return entry.Func;
  }
  return nullptr;
}

const std::vector<std::string>& ShippedBaseNamesInModuleOrder() {
  static const std::vector<std::string> names = {
      "Trim_MVT_Pas_11", "Trim_MVT_IA32_1", "Trim_MVT_IA32_2", "Trim_MVT_IA32_3", "Trim_MVT_IA32_4",
      "Trim_MVT_IA32_5", "Trim_MVT_IA32_6", "Trim_MVT_IA32_7", "Trim_HVN_PAS_1",  "Trim_HVN_IA32_1",
      "Trim_HVN_IA32_2", "Trim_GYN_IA32_1", "Trim_RTL_Pas_1",  "Trim_RTL_Pas_2",  "Trim_QAB_Pas_3",
      "Trim_QAB_Pas_24", "Trim_QAB_Pas_25", "Trim_QAB_IA32_6", "Trim_QAB_IA32_7", "Trim_QAB_IA32_8",
      "Trim_QAB_IA32_9", "Trim_QAB_IA32_17", "Trim_QAB_IA32_18", "Trim_QAB_IA32_19",
  };
  return names;
}

// The 24 base names above give 23 x 4 + 1 = 93 names.
std::vector<std::string> CopyNames(const std::vector<std::string>& bases) {
  std::vector<std::string> names;
  for (const std::string& base : bases) {
    if (base == "Trim_RTL_Pas_1") {
      names.push_back(base + "_a");
      continue;
    }
    for (const char* letter : {"_a", "_b", "_c", "_d"}) names.push_back(base + letter);
  }
  return names;
}

}  // namespace kestrel::testing
