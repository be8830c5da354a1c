#pragma once

// Conversions between text and numbers. A full stop is the decimal separator
// whatever the locale, so files move between machines unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// Removes every leading and trailing character whose code is at most the blank's.
std::string TrimText(std::string_view text);
// As TrimText, as a view into text.
std::string_view TrimView(std::string_view text);

// An optional sign and decimal digits, within 32 bits; nothing else, no blanks.
std::optional<int32_t> TryStrToInt(std::string_view text);
// As TryStrToInt, but throws TConversionError "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view text);
// The whole number in the trimmed text, or `fallback` when it holds none.
int32_t StrToIntDef(std::string_view text, int32_t fallback);

// As TryStrToInt, and also hexadecimal digits after "$", "x" or "0x" (after an
// optional sign). Used by the numeric-label test.
std::optional<int32_t> TryStrToIntHex(std::string_view text);

// An optional sign, digits with an optional fraction ("5." and ".5" are numbers),
// an optional exponent; no blanks, no inf, nan or hexadecimal, no overflow.
std::optional<double> TryStrToFloat(std::string_view text);
// As TryStrToFloat, but throws TConversionError "'%s' is not a valid floating point value".
double StrToFloat(std::string_view text);

// Fixed-point text with the given number of decimals, as printf("%1.*f") does in
// the C locale (so "%1.5f" is FormatFixed(x, 5)).
std::string FormatFixed(double value, int decimals);

// Whether text is the upper-case key in any mix of cases (ASCII letters only):
// how the tables of models and formats look up a batch file's words.
bool MatchesKey(std::string_view text, std::string_view upperKey);

// The text with ASCII letters in lower case (other bytes as they are, whatever
// the locale).
std::string LowerAscii(std::string_view text);

// The text without NEXUS comments ([...], nested); `closed` tells whether every
// '[' was closed.
std::string WithoutBracketComments(std::string_view text, bool& closed);

// Substitutes the single "%s" of a message.
std::string FormatMessage(std::string_view pattern, std::string_view argument);

} // namespace vantor
