# Writes the candidates' start-up list: MODULE_LIST holds one module a line,
# AUTHOR|shown path|file,file,..., in registration order. Each module's
# fingerprint is the first 16 hexadecimal digits of a SHA-256 over the
# SHA-256 of each of its files.
file(STRINGS "${MODULE_LIST}" modules)
set(declarations "")
set(calls "")
foreach(line ${modules})
  string(REPLACE "|" ";" parts "${line}")
  list(GET parts 0 author)
  list(GET parts 1 shown)
  list(GET parts 2 files)
  string(REPLACE "," ";" files "${files}")
  set(hashes "")
  foreach(file ${files})
    file(SHA256 "${file}" hash)
    string(APPEND hashes "${hash}")
  endforeach()
  string(SHA256 fingerprint "${hashes}")
  string(SUBSTRING "${fingerprint}" 0 16 fingerprint)
  set(function "RegisterTrim${author}Unit")
  string(APPEND declarations "void ${function}();  // ${shown}\n")
  string(APPEND calls "  SetRegisteringModule(\"${fingerprint}\");\n  ${function}();\n")
endforeach()
set(content "// Written by the build from the candidate modules it found: the five shipped
// modules in their fixed order, then every other module in file-name order,
// each with the fingerprint of its source.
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
