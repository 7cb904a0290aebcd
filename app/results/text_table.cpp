/*
 * Lays out rows of text in aligned columns and turns raw bytes into text a terminal can show.
 * TextTable::Print passes each cell through Printable first and measures the result with
 * CharacterCount, so the padding fits the escaped text, not the original. Printable walks its
 * input by SequenceLength, which both measures and decodes one character.
 */
#include "app/results/text_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace kestrel::results {

namespace {

std::string Hex(const char* prefix, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%02X", prefix, value);
  return text;
}

// The length of the UTF-8 sequence that starts text[at], 0 when none does:
// overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
std::size_t SequenceLength(const std::string& text, std::size_t at, unsigned& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t length = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  // Indexed by length. E0 80 80 decodes to 0, below 0x800, and is refused as overlong; ED A0 80
  // gives the surrogate 0xD800.
  const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned code = 0;
    const std::size_t length = SequenceLength(text, i, code);
    if (length == 0) {
      // Only one byte is consumed, so decoding resumes at the very next one: E2 followed by the
      // letter A gives \xE2A.
      out += Hex("\\x", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (code < 0x20 || code == 0x7F) {
      out += Hex("\\x", code);
    } else if (code >= 0x80 && code <= 0x9F) {
      out += Hex("\\u00", code);
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::size_t CharacterCount(const std::string& text) {
  std::size_t count = 0;
  // Continuation bytes, 10xxxxxx, add nothing, so each valid sequence counts once, through its
  // lead byte.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

void TextTable::Print(std::ostream& out) const {
  // A column's width is known only after the last row, so the escaped cells are kept for a second
  // pass.
  std::vector<std::vector<std::string>> cells;
  std::vector<std::size_t> widths(columns_.size(), 0);
  for (const std::vector<std::string>& row : rows_) {
    std::vector<std::string>& printable = cells.emplace_back();
    // Cells beyond the declared columns are dropped.
    for (std::size_t c = 0; c < widths.size(); ++c) {
      printable.push_back(c < row.size() ? Printable(row[c]) : std::string());
      widths[c] = std::max(widths[c], CharacterCount(printable.back()));
    }
  }
  for (const std::vector<std::string>& row : cells) {
    std::string line;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const std::string& cell = row[c];
      const std::string pad(widths[c] - CharacterCount(cell), ' ');
      if (c > 0) line += "  ";
      line += columns_[c] == Align::Left ? cell + pad : pad + cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
}

std::string FormatFigure(double value) {
  char text[64];
  // 12 prints as 12 and 12.5 as 12.5, while 2.04 is rounded to 2.0.
  if (value == std::floor(value)) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else {
    std::snprintf(text, sizeof text, "%.1f", value);
  }
  return text;
}

}  // namespace kestrel::results
