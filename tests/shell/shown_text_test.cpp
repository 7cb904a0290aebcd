// What a text from a candidate's child looks like once the workbench shows
// it: no control byte as itself, 7-bit or 8-bit, in either encoding; the
// rest, UTF-8 letters included, as it was; and cut to its cap with a note.
#include <gtest/gtest.h>

#include <string>

#include "shell/shown_text.h"

namespace kestrel {
namespace {

TEST(ShownText, EveryControlByteIsEscapedInEitherEncoding) {
  struct Case {
    const char* what;
    std::string text;
    std::string eight_bit;
    std::string utf8;
  };
  const Case cases[] = {
      {"plain text", "Trim_RTL_Pas_1_a\tPassed", "Trim_RTL_Pas_1_a\tPassed", "Trim_RTL_Pas_1_a\tPassed"},
      {"a clear-screen sequence", "a\x1b[2Jb", "a\\x1B[2Jb", "a\\x1B[2Jb"},
      {"a carriage return, a line feed, a zero", std::string("a\rb\nc\0d", 7), "a\\x0Db\\x0Ac\\x00d",
       "a\\x0Db\\x0Ac\\x00d"},
      {"DEL", "a\x7f", "a\\x7F", "a\\x7F"},
      {"8-bit CSI as a byte", "a\x9b" "2J", "a\\x9B2J", "a\\x9B2J"},
      {"8-bit CSI as a character", "a\xc2\x9b" "2J", "a\xc2\\x9B2J", "a\\xC2\\x9B2J"},
      {"a letter past U+009F", "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
      // In UTF-8, a byte 0x80..0x9F inside a well-formed character is
      // part of it; read one byte per character, it is a control.
      {"the euro sign", "\xe2\x82\xac", "\xe2\\x82\xac", "\xe2\x82\xac"},
      {"an overlong form of ESC", "\xc0\x9b", "\xc0\\x9B", "\xc0\\x9B"},
      {"a character cut short", "\xe2\x82", "\xe2\\x82", "\xe2\\x82"},
      {"Latin-1 above the controls", "\xe9t\xe9", "\xe9t\xe9", "\xe9t\xe9"},
      // Characters that change how a text reads without being seen: in
      // UTF-8 escaped as the C1 controls are.
      {"right-to-left override (\"deliaF\" reads \"Failed\")", "\xe2\x80\xae" "deliaF",
       "\xe2\\x80\xae" "deliaF", "\\xE2\\x80\\xAE" "deliaF"},
      {"right-to-left isolate", "\xe2\x81\xa7x\xe2\x81\xa9", "\xe2\\x81\xa7x\xe2\\x81\xa9",
       "\\xE2\\x81\\xA7x\\xE2\\x81\\xA9"},
      {"a line separator", "a\xe2\x80\xa8" "b", "a\xe2\\x80\xa8" "b", "a\\xE2\\x80\\xA8" "b"},
      {"a zero-width space and joiner", "a\xe2\x80\x8b\xe2\x80\x8d" "b", "a\xe2\\x80\\x8B\xe2\\x80\\x8D" "b",
       "a\\xE2\\x80\\x8B\\xE2\\x80\\x8D" "b"},
      {"the byte order mark", "\xef\xbb\xbfTrim", "\xef\xbb\xbfTrim", "\\xEF\\xBB\\xBFTrim"},
      {"a letter beside them stays", "\xe2\x80\x94", "\xe2\\x80\\x94", "\xe2\x80\x94"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeControlBytes(c.text, "\t", TextEncoding::EightBit), c.eight_bit) << c.what;
    EXPECT_EQ(EscapeControlBytes(c.text, "\t", TextEncoding::Utf8), c.utf8) << c.what;
  }
  EXPECT_EQ(EscapeControlBytes("a\tb\nc", "\t\n", TextEncoding::Utf8), "a\tb\nc");
  EXPECT_EQ(EscapeControlBytes("a\tb", "", TextEncoding::Utf8), "a\\x09b");
}

TEST(ShownText, ADialogIsCutToItsBytesAndLinesWithANote) {
  EXPECT_EQ(ShownDialogText("Function failed in Validate4 String: \x01\x1f!Result: !"),
            "Function failed in Validate4 String: \\x01\\x1F!Result: !");
  // 1024 escapes of four bytes fill the 4 KiB.
  std::string escaped;
  for (int i = 0; i < 1024; ++i) escaped += "\\x1B";
  EXPECT_EQ(ShownDialogText(std::string(10000, '\x1b')), escaped + "\n(dialog cut after 4096 bytes)");
  std::string tall;
  for (int i = 0; i < 100; ++i) tall += "line\n";
  const std::string shown = ShownDialogText(tall);
  std::string expected;
  for (std::size_t i = 0; i < kMaxShownDialogLines; ++i) expected += i == 0 ? "line" : "\nline";
  EXPECT_EQ(shown, expected + "\n(dialog cut after 40 lines)");
  // Line separators break no line the cap would count: they are escaped.
  std::string separators;
  for (int i = 0; i < 1300; ++i) separators += "x\xe2\x80\xa8";
  EXPECT_EQ(ShownDialogText(separators).find('\n'), ShownDialogText(separators).rfind('\n'));
  EXPECT_EQ(ShownDialogText(separators).find("\xe2\x80\xa8"), std::string::npos);
}

TEST(ShownText, ALineKeepsNoLineFeedAndIsCut) {
  EXPECT_EQ(ShownLine("gauge failed\nTrim_X: Passed"), "gauge failed\\x0ATrim_X: Passed");
  EXPECT_EQ(ShownLine(std::string(300, 'a'), 10), "aaaaaaaaaa ... (cut)");
  // An escape is never cut in half.
  EXPECT_EQ(ShownLine("abcdefgh\x1b", 10), "abcdefgh ... (cut)");
}

}  // namespace
}  // namespace kestrel
