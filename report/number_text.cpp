/*
 * Converts between doubles and text with a decimal separator the caller chooses. Parsing first
 * rewrites the number with '.' for std::from_chars, which ignores the locale; formatting prints
 * with snprintf and then replaces the separator. TextToFloat adds only the exception to
 * TryTextToFloat.
 */
#include "report/number_text.h"

#include <charconv>
#include <clocale>
#include <cstdio>

#include "catalogue/conversion.h"

namespace kestrel {

char LocaleDecimalSeparator() {
  const std::lconv* conventions = std::localeconv();
  if (conventions == nullptr || conventions->decimal_point == nullptr ||
      conventions->decimal_point[0] == '\0') {
    return '.';
  }
  return conventions->decimal_point[0];
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool TryTextToFloat(const std::string& text, char decimal_separator, double& value) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;

  // Rewrite the number with '.' so that the locale-independent parser reads it.
  std::string plain;
  std::size_t i = begin;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    // A leading '+' is dropped because std::from_chars accepts only a minus sign there.
    if (text[i] == '-') plain += '-';
    ++i;
  }
  int digits = 0;
  bool separator_seen = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      plain += c;
      ++digits;
    } else if (c == decimal_separator && !separator_seen) {
      plain += '.';
      separator_seen = true;
    } else {
      break;
    }
  }
  // Digits on either side count, so "5," and ",5" pass but a lone "," fails.
  if (digits == 0) return false;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    int exponent_digits = 0;
    for (; i < end && IsDigit(text[i]); ++i, ++exponent_digits) plain += text[i];
    if (exponent_digits == 0) return false;
  }
  if (i != end) return false;

  double parsed = 0;
  const auto [ptr, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), parsed);
  // A well-formed number outside the range of double, such as "1e999", fails here, and value keeps
  // what the caller had in it.
  if (ec != std::errc() || ptr != plain.data() + plain.size()) return false;
  value = parsed;
  return true;
}

double TextToFloat(const std::string& text, char decimal_separator) {
  double value = 0;
  if (!TryTextToFloat(text, decimal_separator, value)) {
    throw ConversionError("'" + text + "' is not a valid floating point value");
  }
  return value;
}

std::string FormatFixed(double value, int decimals, char decimal_separator) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  // snprintf follows the C locale; put the wanted separator in either way.
  for (char& c : text) {
    // "%.*f" writes no thousands separators, so at most one character matches: 2.5 with two
    // decimals and ',' turns "2.50" into "2,50".
    if (c == '.' || c == ',') c = decimal_separator;
  }
  return text;
}

}  // namespace kestrel
