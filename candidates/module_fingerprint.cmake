# cmake -DOBJECTS=<object;...> -DSOURCES=<source;...> -DCOMPILER=<c++> -DINCLUDES=<folder;...>
#       -DDEFINITIONS=<name=value;...> -DTOOL=<kestrel-code-fingerprint> -DOUTPUT=<file>
#       -P module_fingerprint.cmake
# Writes a candidate module's fingerprints to OUTPUT: on the first line the
# module's, then one line per function it defines, "<symbol><TAB><digits>",
# each function's own (kestrel-code-fingerprint: its code and what it
# reaches in the module, salted with the headers' digest below), which a
# candidate registered under its function's name carries. The module's is
# the first 16
# hexadecimal digits of a SHA-256 over the SHA-256 of each of the module's
# object files and of each header its sources include (as the compiler finds
# them). The object code is what runs, so an edit of a comment leaves the
# fingerprint alone; a header is taken as text, so that a change in a shared
# header shows even where it leaves this module's code as it was. The
# digests are sorted before they are joined, so that the fingerprint does
# not depend on where the tree or the build lies.
set(flags "")
foreach(folder ${INCLUDES})
  list(APPEND flags "-I${folder}")
endforeach()
foreach(definition ${DEFINITIONS})
  list(APPEND flags "-D${definition}")
endforeach()
set(headers "")
foreach(source ${SOURCES})
  set(language_flags "")
  if(source MATCHES "\\.cpp$")
    set(language_flags -std=c++20)
  endif()
  execute_process(COMMAND "${COMPILER}" -M ${language_flags} ${flags} "${source}"
                  OUTPUT_VARIABLE rule ERROR_VARIABLE error RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot list the headers of ${source}: ${error}")
  endif()
  # "object: source header header \<newline> header ..."
  string(REPLACE "\\\n" " " rule "${rule}")
  string(REGEX REPLACE "^[^:]*:" "" rule "${rule}")
  separate_arguments(included UNIX_COMMAND "${rule}")
  # The first is the source itself, whose code the object file holds.
  list(REMOVE_AT included 0)
  list(APPEND headers ${included})
endforeach()
list(REMOVE_DUPLICATES headers)
function(digest_of files result)
  set(digests "")
  foreach(file ${files})
    file(SHA256 "${file}" digest)
    list(APPEND digests "${digest}")
  endforeach()
  list(SORT digests)
  string(REPLACE ";" "" joined "${digests}")
  string(SHA256 digest "${joined}")
  set(${result} "${digest}" PARENT_SCOPE)
endfunction()
digest_of("${OBJECTS};${headers}" fingerprint)
string(SUBSTRING "${fingerprint}" 0 16 fingerprint)
digest_of("${headers}" headers_digest)
execute_process(COMMAND "${TOOL}" "${headers_digest}" ${OBJECTS}
                OUTPUT_VARIABLE functions ERROR_VARIABLE error RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Cannot take the fingerprints of the functions of ${OBJECTS}: ${error}")
endif()
file(WRITE "${OUTPUT}" "${fingerprint}\n${functions}")
