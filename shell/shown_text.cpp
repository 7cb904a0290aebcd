#include "shell/shown_text.h"

#include <langinfo.h>

#include <cstdint>
#include <cstring>

namespace kestrel {

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

// The length of the well-formed UTF-8 character at text[at] (2 to 4
// bytes), 0 when there is none: overlong forms, surrogates and code points
// past U+10FFFF are no characters.
std::size_t Utf8CharacterLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const auto continuation = [&](std::size_t i) { return at + i < text.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
    if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// The characters that change how the text around them reads without being
// seen: the bidirectional controls and marks (text that reads backwards,
// "deliaF" shown as "Failed"), the line and paragraph separators (a line
// break the line cap does not count), the zero-width characters and the
// byte order mark.
bool IsInvisibleFormatCharacter(uint32_t code) {
  return code == 0x061C || code == 0x180E || (code >= 0x200B && code <= 0x200F) ||
         (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x2064) ||
         (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

uint32_t CodePoint(std::string_view character) {
  const auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(character[i])); };
  switch (character.size()) {
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    case 4: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
  }
  return byte(0);
}

// The next piece of `text` from `at` as it is shown: one byte, escaped or
// not, or one whole UTF-8 character. Returns how many bytes it took.
std::size_t ShowNext(std::string_view text, std::size_t at, std::string_view keep, TextEncoding encoding,
                     std::string& out) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20 || byte == 0x7F) {
    if (byte != 0 && keep.find(static_cast<char>(byte)) != std::string_view::npos) {
      out += static_cast<char>(byte);
    } else {
      AppendEscaped(out, byte);
    }
    return 1;
  }
  if (byte < 0x80) {
    out += static_cast<char>(byte);
    return 1;
  }
  if (encoding == TextEncoding::EightBit) {
    if (byte <= 0x9F) {
      AppendEscaped(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
    return 1;
  }
  const std::size_t length = Utf8CharacterLength(text, at);
  if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
    // U+0080 to U+009F: the C1 controls.
    AppendEscaped(out, byte);
    AppendEscaped(out, static_cast<unsigned char>(text[at + 1]));
    return 2;
  }
  if (length > 0 && IsInvisibleFormatCharacter(CodePoint(text.substr(at, length)))) {
    for (std::size_t i = 0; i < length; ++i) AppendEscaped(out, static_cast<unsigned char>(text[at + i]));
    return length;
  }
  if (length > 0) {
    out.append(text.substr(at, length));
    return length;
  }
  // Not part of a character: a lone byte, which a terminal may still take
  // for a control.
  if (byte <= 0x9F) {
    AppendEscaped(out, byte);
  } else {
    out += static_cast<char>(byte);
  }
  return 1;
}

}  // namespace

TextEncoding LocaleEncoding() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)
             ? TextEncoding::Utf8
             : TextEncoding::EightBit;
}

std::string EscapeControlBytes(std::string_view text, std::string_view keep, TextEncoding encoding) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) at += ShowNext(text, at, keep, encoding, out);
  return out;
}

std::string EscapeControlBytes(std::string_view text, std::string_view keep) {
  return EscapeControlBytes(text, keep, LocaleEncoding());
}

std::string ShownDialogText(std::string_view text) {
  const TextEncoding encoding = LocaleEncoding();
  std::string out;
  std::size_t lines = 1;
  for (std::size_t at = 0; at < text.size();) {
    std::string piece;
    const std::size_t taken = ShowNext(text, at, "\t\n", encoding, piece);
    if (piece == "\n" && ++lines > kMaxShownDialogLines) {
      return out + "\n(dialog cut after " + std::to_string(kMaxShownDialogLines) + " lines)";
    }
    if (out.size() + piece.size() > kMaxShownDialogBytes) {
      return out + "\n(dialog cut after " + std::to_string(kMaxShownDialogBytes) + " bytes)";
    }
    out += piece;
    at += taken;
  }
  return out;
}

std::string ShownLine(std::string_view text, std::size_t most) {
  const TextEncoding encoding = LocaleEncoding();
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::string piece;
    const std::size_t taken = ShowNext(text, at, "\t", encoding, piece);
    if (out.size() + piece.size() > most) return out + " ... (cut)";
    out += piece;
    at += taken;
  }
  return out;
}

}  // namespace kestrel
