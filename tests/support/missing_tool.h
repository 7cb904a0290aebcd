// What a test does when a tool or package it needs is not installed.
//
// On a developer's machine it skips, saying what is missing. With CI set in
// the environment it fails instead, naming what is missing: a package
// dropped from scripts/install-deps then turns the suite red rather than
// into a skip that ctest counts as a pass.
//
// Skips that the kind of machine makes unavoidable (no root, one processor,
// an instruction set the processor lacks) are no missing tool: they stay
// GTEST_SKIP() with their reason, in CI too.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

namespace kestrel::testing {

// True when CI is set to anything but the empty string.
inline bool RunningInCi() {
  const char* ci = getenv("CI");
  return ci != nullptr && *ci != '\0';
}

}  // namespace kestrel::testing

// Use as a statement in a test body or SetUp(), which it leaves:
//   if (FindProgram("Xvfb").empty()) KESTREL_MISSING_TOOL("Xvfb (package xvfb)");
// The text names the tool and the package that installs it.
#define KESTREL_MISSING_TOOL(what)                                                       \
  do {                                                                                   \
    if (::kestrel::testing::RunningInCi()) {                                             \
      GTEST_FAIL() << "missing " << what << " (CI is set, so a missing tool fails)";     \
    }                                                                                    \
    GTEST_SKIP() << "missing " << what << " (scripts/install-deps installs it)";         \
  } while (false)
