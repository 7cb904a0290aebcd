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
  message(FATAL_ERROR "${SHOWN} does not define void kestrel::${FUNCTION}(). A candidate module "
                      "trim_<author>_unit.cpp registers its copies in a function of that name, with the "
                      "author code in upper case, in namespace kestrel.")
endif()
file(TOUCH "${STAMP}")
