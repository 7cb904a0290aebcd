// Number texts in the user's decimal separator: the standard text-to-float
// conversion with its error text, and fixed-point formatting.
#pragma once

#include <string>

namespace kestrel {

// The decimal separator of the C library's current numeric locale (the front
// ends set the user's locale at start-up).
char LocaleDecimalSeparator();

// Optional blanks, an optional sign, digits with at most one decimal
// separator (at least one digit in all), an optional exponent, optional
// blanks. Anything else, "inf" and "nan" included, is not a number.
bool TryTextToFloat(const std::string& text, char decimal_separator, double& value);
// As TryTextToFloat, but throws ConversionError
// "'%s' is not a valid floating point value".
double TextToFloat(const std::string& text, char decimal_separator);

// value with exactly `decimals` decimals, no thousands separator.
std::string FormatFixed(double value, int decimals, char decimal_separator);

}  // namespace kestrel
