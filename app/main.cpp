// Placeholder entry point until the front ends exist: registers the
// catalogue and lists it.
#include <cstdio>

#include "catalogue/catalogue.h"
#include "catalogue/registration.h"

int main() {
  kestrel::RegisterAllCandidates();
  kestrel::SortFunctionList();
  for (const auto& entry : kestrel::FunctionList) std::printf("%s\n", entry.Name.c_str());
  return 0;
}
