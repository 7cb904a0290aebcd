# cmake -DINPUT=<file> -DOUTPUT=<file> -P write_module_manifest.cmake
# INPUT holds one module a line, program|shown path|author|fingerprint file|
# program file, in catalogue order. Writes the manifest the workbench reads
# its candidates' programs from: a head line, then one tab-separated line a
# module: program file name, module file, author code, fingerprint, SHA-256
# of the program file, then symbol=fingerprint for each function of the
# module.
file(STRINGS "${INPUT}" modules)
set(content "KESTREL-MODULES-1\n")
foreach(line ${modules})
  string(REPLACE "|" ";" parts "${line}")
  list(GET parts 0 program)
  list(GET parts 1 shown)
  list(GET parts 2 author)
  list(GET parts 3 fingerprint_file)
  list(GET parts 4 program_file)
  file(STRINGS "${fingerprint_file}" lines)
  list(POP_FRONT lines fingerprint)
  file(SHA256 "${program_file}" digest)
  set(functions "")
  foreach(function ${lines})
    string(REPLACE "\t" "=" function "${function}")
    string(APPEND functions "\t${function}")
  endforeach()
  string(APPEND content "${program}\t${shown}\t${author}\t${fingerprint}\t${digest}${functions}\n")
endforeach()
file(WRITE "${OUTPUT}" "${content}")
