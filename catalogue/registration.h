#pragma once

namespace kestrel {

// The one explicit start-up list: the candidate modules register in the fixed
// order MVT, HVN, GYN, RTL, QAB. Registration is never left to static
// initialisers, whose order across files is unspecified and which the linker
// may drop from a static library.
void RegisterAllCandidates();

}  // namespace kestrel
