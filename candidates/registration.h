#pragma once

namespace kestrel {

// The one explicit start-up list: the candidate modules register in the fixed
// order MVT, HVN, GYN, RTL, QAB, then every drop-in module in file-name order.
// The build writes it (candidates/CMakeLists.txt) from the modules it finds.
// Registration is never left to static initialisers, whose order across files
// is unspecified and which the linker may drop from a static library.
void RegisterAllCandidates();

// A function of a module and the fingerprint the build took of its code.
struct FunctionFingerprint {
  const char* symbol;
  const char* fingerprint;
};

// Called by the start-up list before each module's registration function:
// the fingerprint of the module's code (a hash the build takes of its
// object code and headers), and those of its functions, ending in a null
// symbol. A routine registered under the name of one of the functions
// carries that function's fingerprint, any other the module's.
void SetRegisteringModule(const char* fingerprint, const FunctionFingerprint* functions = nullptr);

}  // namespace kestrel
