// The start-up list of the fixture candidates' program: every fixture
// routine under its symbol's name (its stand-ins for the suite, the
// counter and the gauge are in fixture_seams.cpp).
#include "candidates/registration.h"
#include "support/stand_in_catalogue.h"

namespace kestrel {

void RegisterAllCandidates() {
  for (const auto& [name, func] : testing::FixtureRoutines()) RegisterFunction(name, func);
}

}  // namespace kestrel
