#include "base/TextConvert.h"

#include "base/Errors.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace vantor {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Digits in the given base, accumulated with the sign applied at the end; the
// magnitude may reach 2^31 only for a negative number.
std::optional<int32_t> ParseDigits(std::string_view digits, bool negative, int base) {
    if (digits.empty())
        return std::nullopt;
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t value = 0;
    for (char c : digits) {
        int d = base == 10 ? (IsDigit(c) ? c - '0' : -1) : HexValue(c);
        if (d < 0)
            return std::nullopt;
        value = value * base + d;
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

std::pair<bool, std::string_view> SplitSign(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
        return {text[0] == '-', text.substr(1)};
    return {false, text};
}

locale_t CLocale() {
    static locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

} // namespace

std::string_view TrimView(std::string_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return text.substr(first, last - first);
}

std::string TrimText(std::string_view text) { return std::string(TrimView(text)); }

std::optional<int32_t> TryStrToInt(std::string_view text) {
    auto [negative, digits] = SplitSign(text);
    return ParseDigits(digits, negative, 10);
}

int32_t StrToInt(std::string_view text) {
    if (auto value = TryStrToInt(text))
        return *value;
    throw TConversionError(FormatMessage("'%s' is not a valid integer value", text));
}

int32_t StrToIntDef(std::string_view text, int32_t fallback) {
    return TryStrToInt(TrimText(text)).value_or(fallback);
}

std::optional<int32_t> TryStrToIntHex(std::string_view text) {
    auto [negative, rest] = SplitSign(text);
    if (rest.starts_with("0x"))
        return ParseDigits(rest.substr(2), negative, 16);
    if (rest.starts_with("$") || rest.starts_with("x"))
        return ParseDigits(rest.substr(1), negative, 16);
    return ParseDigits(rest, negative, 10);
}

std::optional<double> TryStrToFloat(std::string_view text) {
    // Check the grammar ourselves: strtod would also take blanks, inf, nan and hex.
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t mantissaDigits = 0;
    while (i < n && IsDigit(text[i])) {
        ++i;
        ++mantissaDigits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsDigit(text[i])) {
            ++i;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        while (i < n && IsDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;

    // from_chars rounds correctly as strtod does, without a copy or a locale;
    // what it leaves (out of range, a form it does not take) goes to strtod.
    {
        const std::string_view digits = text[0] == '+' ? text.substr(1) : text;
        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec == std::errc() && ptr == digits.data() + digits.size() && std::isfinite(value))
            return value;
    }
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    double value = strtod_l(copy.c_str(), &end, CLocale());
    if (end != copy.c_str() + copy.size() || std::isinf(value) || std::isnan(value))
        return std::nullopt;
    return value;
}

double StrToFloat(std::string_view text) {
    if (auto value = TryStrToFloat(text))
        return *value;
    throw TConversionError(FormatMessage("'%s' is not a valid floating point value", text));
}

std::string FormatFixed(double value, int decimals) {
    char buffer[400];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "nan";
    return std::string(buffer, result.ptr);
}

std::string FormatMessage(std::string_view pattern, std::string_view argument) {
    std::string message(pattern);
    auto at = message.find("%s");
    if (at != std::string::npos)
        message.replace(at, 2, argument);
    return message;
}

bool MatchesKey(std::string_view text, std::string_view upperKey) {
    return std::equal(text.begin(), text.end(), upperKey.begin(), upperKey.end(),
                      [](char a, char b) {
                          return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
                      });
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string WithoutBracketComments(std::string_view text, bool& closed) {
    std::string kept;
    int depth = 0;
    for (const char c : text) {
        if (c == '[')
            ++depth;
        else if (c == ']' && depth > 0)
            --depth;
        else if (depth == 0)
            kept += c;
    }
    closed = depth == 0;
    return kept;
}

} // namespace vantor
