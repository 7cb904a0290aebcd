#include "catalogue/conversion.h"

#include <cctype>

namespace kestrel {

bool TryStrToInt(const std::string& text, int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;  // leading blanks are accepted
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return false;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (std::isdigit(c)) {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(c)) {
      digit = std::tolower(c) - 'a' + 10;
    } else {
      return false;
    }
    magnitude = magnitude * base + digit;
    if (magnitude > (base == 16 ? int64_t{0xFFFFFFFF} : int64_t{0x80000000})) return false;
  }
  if (base == 16) {
    // Hexadecimal texts denote the 32-bit pattern.
    value = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    if (negative) value = static_cast<int32_t>(0u - static_cast<uint32_t>(value));
    return true;
  }
  if (!negative && magnitude > 0x7FFFFFFF) return false;
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

int32_t StrToInt(const std::string& text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) throw ConversionError("'" + text + "' is not a valid integer value");
  return value;
}

}  // namespace kestrel
