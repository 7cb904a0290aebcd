# cmake -DMODULE=<file> -DSHOWN=<name to show> -DFUNCTION=<name> -DSTAMP=<file>
#       -P check_registration.cmake
# Fails unless the candidate module defines void kestrel::FUNCTION(), so that
# a missing or misspelt registration function is named with its file before
# the link reports an undefined reference. Line comments are ignored; the
# namespace is left to the link.
file(READ "${MODULE}" text)
string(REGEX REPLACE "//[^\n]*" "" text "${text}")
set(blank "[ \t\r\n]*")
if(NOT text MATCHES "void[ \t\r\n]+(kestrel::)?${FUNCTION}${blank}\\(${blank}(void)?${blank}\\)${blank}{")
  # On one line, unwrapped, the way a compiler names a file.
  message(NOTICE "Candidate module ${SHOWN} does not define void kestrel::${FUNCTION}(), the function that "
                 "registers its copies: RegisterTrim, the author code in upper case, Unit, in namespace kestrel.")
  message(FATAL_ERROR "Candidate module check failed")
endif()
# Make does not create the folder of a custom command's output (Ninja does).
get_filename_component(stamp_folder "${STAMP}" DIRECTORY)
file(MAKE_DIRECTORY "${stamp_folder}")
file(TOUCH "${STAMP}")
