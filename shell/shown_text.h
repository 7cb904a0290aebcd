// Texts that come from outside the workbench (what a candidate's child
// sends, prints or leaves behind) as the workbench shows them: on a
// terminal, in a message box, in the report. No control byte reaches a
// terminal or a window as itself, and no such text is longer than the
// workbench lets it be.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrel {

// How the terminal and the window read bytes 0x80 and above: as UTF-8, where
// the controls among them are the characters U+0080 to U+009F, or one byte
// per character, where every byte 0x80 to 0x9F is one.
enum class TextEncoding { EightBit, Utf8 };

// The encoding of this process's locale (LC_CTYPE).
TextEncoding LocaleEncoding();

// `text` with every control byte shown as \xNN (upper-case digits): C0
// (0x00 to 0x1F) but those in `keep`, DEL, and C1 as `encoding` reads it
// (in UTF-8 the two bytes of U+0080 to U+009F, and any byte 0x80 to 0x9F that
// is not part of a well-formed character; one byte per character, every byte
// 0x80 to 0x9F). In UTF-8 the characters that change how the text reads
// without being seen are escaped the same way, byte by byte: the
// bidirectional controls and marks (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069), the line and paragraph separators (U+2028,
// U+2029), the zero-width and invisible ones (U+180E, U+200B to U+200D,
// U+2060 to U+2064) and the byte order mark (U+FEFF). Every other byte
// stays as it is.
std::string EscapeControlBytes(std::string_view text, std::string_view keep, TextEncoding encoding);
std::string EscapeControlBytes(std::string_view text, std::string_view keep = "\t");

// The most of a failure dialog that is shown, and the most of its lines.
inline constexpr std::size_t kMaxShownDialogBytes = 4096;
inline constexpr std::size_t kMaxShownDialogLines = 40;
// The most of a one-line text (a caption, the drift gauge's error).
inline constexpr std::size_t kMaxShownLineBytes = 256;

// A dialog's text as it is shown: tabs and line feeds kept, every other
// control byte escaped, at most kMaxShownDialogBytes bytes and
// kMaxShownDialogLines lines, then a line saying it was cut.
std::string ShownDialogText(std::string_view text);
// A one-line text as it is shown: tabs kept, every other control byte (line
// feeds too) escaped, at most `most` bytes, then " ... (cut)".
std::string ShownLine(std::string_view text, std::size_t most = kMaxShownLineBytes);

}  // namespace kestrel
