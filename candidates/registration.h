#pragma once

namespace kestrel {

// The one explicit start-up list: the candidate modules register in the fixed
// order MVT, HVN, GYN, RTL, QAB, then every drop-in module in file-name order.
// The build writes it (candidates/CMakeLists.txt) from the modules it finds.
// Registration is never left to static initialisers, whose order across files
// is unspecified and which the linker may drop from a static library.
void RegisterAllCandidates();

// Called by the start-up list before each module's registration function:
// the fingerprint of the module's source (a hash the build takes of its
// files), which every routine it registers carries.
void SetRegisteringModule(const char* fingerprint);

}  // namespace kestrel
