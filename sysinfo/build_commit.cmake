# Writes OUTPUT, the source of kestrel::BuildCommit(), from KESTREL_COMMIT
# when set, else from the git checkout at SOURCE_DIR. Run at every build; the
# file is only rewritten when the commit changed, so nothing else rebuilds.
if(KESTREL_COMMIT)
  set(commit "${KESTREL_COMMIT}")
else()
  set(commit "")
  find_program(GIT git)
  if(GIT AND EXISTS "${SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse HEAD
                    OUTPUT_VARIABLE head RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed)
      set(commit "${head}")
      execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                      OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
      if(NOT failed AND NOT changes STREQUAL "")
        string(APPEND commit "-modified")
      endif()
    endif()
  endif()
endif()
# The text goes into a string literal: only a commit's own characters.
if(NOT commit STREQUAL "" AND NOT commit MATCHES "^[0-9a-f]+(-modified)?$")
  message(FATAL_ERROR "KESTREL_COMMIT is \"${commit}\", which is no commit: hexadecimal digits in lower case, "
                      "optionally followed by -modified")
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" @ONLY CONTENT [[
// Written by the build (sysinfo/build_commit.cmake).
#include "sysinfo/build_commit.h"

std::string kestrel::BuildCommit() { return "@commit@"; }
]])
