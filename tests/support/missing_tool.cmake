# Stands in for a test whose tool was not found when the build was
# configured: `cmake -DTOOL=<what> -P missing_tool.cmake`. Skips outside CI
# (the test sets SKIP_REGULAR_EXPRESSION to the skip line); with CI set it
# fails, naming the tool, so that a package dropped from scripts/install-deps
# turns the suite red.
if("$ENV{CI}" STREQUAL "")
  message("skipped: missing ${TOOL} (scripts/install-deps installs it)")
else()
  message(FATAL_ERROR "missing ${TOOL} (CI is set, so a missing tool fails)")
endif()
