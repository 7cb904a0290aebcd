// The git commit this build was made from: the checkout's HEAD when the
// build ran (with "-modified" when tracked files had changes not committed),
// or what the builder set in the CMake cache variable KESTREL_COMMIT (a
// build from an archive has no git history to ask). Empty when unknown.
#pragma once

#include <string>

namespace kestrel {

std::string BuildCommit();

}  // namespace kestrel
