#include "catalogue/conversion.h"

#include <charconv>

namespace kestrel {

bool TryStrToInt(const std::string& text, int32_t& value) {
  // from_chars takes exactly an optional minus and decimal digits, and
  // refuses values outside the type; the whole text must be the number.
  int32_t parsed = 0;
  const char* end = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(text.data(), end, parsed, 10);
  if (text.empty() || result.ec != std::errc() || result.ptr != end) return false;
  value = parsed;
  return true;
}

int32_t StrToInt(const std::string& text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) throw ConversionError("'" + text + "' is not a valid integer value");
  return value;
}

}  // namespace kestrel
