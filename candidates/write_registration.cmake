# Writes a candidates' start-up list: MODULE_LIST holds one module a line,
# AUTHOR|shown path|fingerprint file, in registration order; the fingerprint
# file holds what module_fingerprint.cmake took of the module's code and of
# each of its functions.
file(STRINGS "${MODULE_LIST}" modules)
set(declarations "")
set(tables "")
set(calls "")
foreach(line ${modules})
  string(REPLACE "|" ";" parts "${line}")
  list(GET parts 0 author)
  list(GET parts 1 shown)
  list(GET parts 2 fingerprint_file)
  file(STRINGS "${fingerprint_file}" lines)
  list(POP_FRONT lines fingerprint)
  set(table "FunctionFingerprint kFunctionsOf${author}[] = {\n")
  foreach(function ${lines})
    string(REPLACE "\t" ";" function "${function}")
    list(GET function 0 symbol)
    list(GET function 1 digits)
    string(APPEND table "    {\"${symbol}\", \"${digits}\"},\n")
  endforeach()
  string(APPEND table "    {nullptr, nullptr}};\n")
  string(APPEND tables "${table}")
  set(function "RegisterTrim${author}Unit")
  string(APPEND declarations "void ${function}();  // ${shown}\n")
  string(APPEND calls "  SetRegisteringModule(\"${fingerprint}\", kFunctionsOf${author});\n  ${function}();\n")
endforeach()
set(content "// Written by the build from the candidate modules it found: the five shipped
// modules in their fixed order, then every other module in file-name order
// (or one module alone, for its own program), each with the fingerprint of
// its code.
// Add a module as candidates/trim_<author>_unit.cpp instead of editing this.
#include \"candidates/registration.h\"

namespace kestrel {

${declarations}
namespace {

// The fingerprints of each module's functions, by symbol.
${tables}
}  // namespace

void RegisterAllCandidates() {
${calls}  SetRegisteringModule(\"\");
}

}  // namespace kestrel
")
file(WRITE "${OUTPUT}" "${content}")
