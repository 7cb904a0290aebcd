// The start-up list of bench_candidate_child's program: one empty
// candidate, and a "suite" of one call of it (suite=one-call), so that what
// the bench times is the child's own cost.
#include "candidates/registration.h"
#include "candidates/trim_contract.h"
#include "catalogue/catalogue.h"
#include "shell/candidate_work.h"

namespace kestrel {

namespace {

void EmptyCandidate(CountedString, CountedString*) {}

}  // namespace

void RegisterAllCandidates() { RegisterFunction("Trim_EMP_Pas_1_a", EmptyCandidate); }

bool FixtureWorkSeams(const WorkRequest& request, WorkSeams& seams) {
  if (!request.Has("suite") || request.Text("suite") != "one-call") return false;
  seams.validation_suite = [](const std::vector<TTestSet>&, const ValidationHost&) {
    StringVar result;
    CurrentFunction(nullptr, result.address());
    return true;
  };
  return true;
}

}  // namespace kestrel
