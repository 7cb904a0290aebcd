// Strict text-to-number conversions with the program's own error texts.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrel {

class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Strictly decimal: an optional minus and digits, nothing else (no blanks, no
// plus, no $ or 0x hexadecimal); anything else throws "'%s' is not a valid
// integer value". Out-of-range values throw as well.
int32_t StrToInt(const std::string& text);
// Like StrToInt, but returns false instead of throwing.
bool TryStrToInt(const std::string& text, int32_t& value);

}  // namespace kestrel
