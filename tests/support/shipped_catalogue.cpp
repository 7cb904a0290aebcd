#include "support/shipped_catalogue.h"

#include "catalogue/registration.h"

namespace kestrel::testing {

namespace {

std::vector<TFunctionEntry> Register(bool sorted) {
  const std::vector<TFunctionEntry> saved = FunctionList;
  FunctionList.clear();
  RegisterAllCandidates();
  if (sorted) SortFunctionList();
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

TrimFunction ShippedCandidate(const std::string& name) {
  for (const TFunctionEntry& entry : SortedShippedCatalogue()) {
    if (entry.Name == name) return entry.Func;
  }
  return nullptr;
}

}  // namespace kestrel::testing
