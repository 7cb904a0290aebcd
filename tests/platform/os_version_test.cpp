/*
 * Feeds literal release strings and os-release texts to the two parsers and compares whole
 * results, so those tests give the same answer on every machine. Only the last test reads the
 * running system, and it therefore checks bounds instead of exact values.
 */
#include "platform/os_version.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrel::platform {
namespace {

TEST(ParseKernelRelease, TakesTheFirstThreeNumbers) {
  struct Case {
    const char* release;
    std::array<uint32_t, 3> numbers;
  } const cases[] = {
      {"6.18.44-fc-v4990", {6, 18, 44}},
      {"6.1.0-18-amd64", {6, 1, 0}},
      {"5.15.153.1-microsoft-standard-WSL2", {5, 15, 153}},
      {"6.8-rc3", {6, 8, 0}},        // release candidates have two numbers
      {"4.19.0+", {4, 19, 0}},
      {"", {0, 0, 0}},
      {"99999999999.1.1", {UINT32_MAX, 1, 1}},  // saturates, never wraps
  };
  for (const Case& c : cases) EXPECT_EQ(ParseKernelRelease(c.release), c.numbers) << c.release;
}

// A backslash is dropped only where it escapes something: \" becomes a quote, but a backslash
// before a tab stays and the tab turns into a space. The escape byte 0x1b becomes a space too,
// which leaves its "[31m" as plain text.
TEST(PrettyNameFromOsRelease, UndoesShellQuoting) {
  struct Case {
    const char* text;
    const char* name;
  } const cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Alpine Linux v3.19'\n", "Alpine Linux v3.19"},
      {"PRETTY_NAME=Arch\r\n", "Arch"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ there\"", "Say \"hi\" \\ there"},
      {"  PRETTY_NAME=\"Indented\"  \n", "Indented"},
      {"# PRETTY_NAME=\"commented\"\nNAME=x\n", ""},
      {"NOT_PRETTY_NAME=\"no\"\n", ""},
      {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"\n", "second"},
      // It ends up in tab-separated results files: no tabs or line breaks.
      {"PRETTY_NAME=\"Tab\\\there\"\n", "Tab\\ here"},
      {"PRETTY_NAME=\"Tab\there\x1b[31m\"\n", "Tab here [31m"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrettyNameFromOsRelease(c.text), c.name) << c.text;
}

TEST(PrettyNameFromOsRelease, LongNamesAreCutOnACharacterBoundary) {
  // 126 ASCII bytes, then a two-byte character that would straddle byte 127.
  const std::string text = "PRETTY_NAME=\"" + std::string(126, 'x') + "\xC3\xA9" + "tail\"";
  // Keeping 127 bytes would end the name on 0xC3 without its second byte, so the whole character
  // goes and 126 bytes remain.
  const std::string name = PrettyNameFromOsRelease(text);
  EXPECT_EQ(name, std::string(126, 'x'));
}

TEST(ReadOsVersion, ThisSystem) {
  const OsVersion version = ReadOsVersion();
  EXPECT_GE(version.major, 2u);  // any kernel that runs this build
  // An empty name passes as well.
  EXPECT_EQ(version.distribution.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace kestrel::platform
