#pragma once

namespace kestrel {

// The one explicit start-up list: the candidate modules register in the fixed
// order MVT, HVN, GYN, RTL, QAB, then every drop-in module in file-name order.
// The build writes it (candidates/CMakeLists.txt) from the modules it finds.
// Registration is never left to static initialisers, whose order across files
// is unspecified and which the linker may drop from a static library.
void RegisterAllCandidates();

}  // namespace kestrel
