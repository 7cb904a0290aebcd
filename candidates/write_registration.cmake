# Writes a candidates' start-up list: MODULE_LIST holds one module a line,
# AUTHOR|shown path|fingerprint file, in registration order; the fingerprint
# file holds what module_fingerprint.cmake took of the module's code.
file(STRINGS "${MODULE_LIST}" modules)
set(declarations "")
set(calls "")
foreach(line ${modules})
  string(REPLACE "|" ";" parts "${line}")
  list(GET parts 0 author)
  list(GET parts 1 shown)
  list(GET parts 2 fingerprint_file)
  file(STRINGS "${fingerprint_file}" fingerprint LIMIT_COUNT 1)
  set(function "RegisterTrim${author}Unit")
  string(APPEND declarations "void ${function}();  // ${shown}\n")
  string(APPEND calls "  SetRegisteringModule(\"${fingerprint}\");\n  ${function}();\n")
endforeach()
set(content "// Written by the build from the candidate modules it found: the five shipped
// modules in their fixed order, then every other module in file-name order
// (or one module alone, for its own program), each with the fingerprint of
// its code.
// Add a module as candidates/trim_<author>_unit.cpp instead of editing this.
#include \"candidates/registration.h\"

namespace kestrel {

${declarations}
void RegisterAllCandidates() {
${calls}  SetRegisteringModule(\"\");
}

}  // namespace kestrel
")
file(WRITE "${OUTPUT}" "${content}")
