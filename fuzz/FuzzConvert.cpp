// The text conversions on arbitrary bytes, each checked against a plain
// reference: whole numbers against a digit-by-digit reading, decimals against
// strtod in the C locale, fixed-point text against printf's "%1.*f".

#include "base/Errors.h"
#include "base/TextConvert.h"
#include "control/BatchInterpreter.h"
#include "trees/TreeQueries.h"

#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <optional>
#include <string>

namespace {

// Aborts instead of using assert, so a failed check stops the run even where NDEBUG is defined.
void Check(bool condition) {
    if (!condition)
        std::abort();
}

// The cast matters: with a signed char, bytes from 0x80 up would be negative and count as blanks.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// An optional sign, then only digits of the base, within 32 bits.
std::optional<int32_t> ReferenceInt(std::string_view text, int base) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Catches a lone sign as well as empty text, since the sign is already gone.
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        // The limit is one above INT32_MAX so that "-2147483648" gets through; the same digits
        // without a minus are turned down by the range test after the loop. Leaving early also
        // keeps value * base + digit far inside 64 bits, however long the text.
        if (value > 2147483648LL)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// The sign comes before the prefix and is put back in front of the bare digits: "-$1F" becomes
// "-1F" in base 16, which is -31. A prefix with nothing after it leaves no digits and yields
// nullopt.
std::optional<int32_t> ReferenceIntHex(std::string_view text) {
    std::string_view sign;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        sign = text.substr(0, 1);
        text.remove_prefix(1);
    }
    std::string_view digits = text;
    int base = 10;
    if (text.starts_with("0x")) {
        digits = text.substr(2);
        base = 16;
    } else if (text.starts_with("$") || text.starts_with("x")) {
        digits = text.substr(1);
        base = 16;
    }
    // A second sign after the prefix is not allowed.
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-'))
        return std::nullopt;
    return ReferenceInt(std::string(sign) + std::string(digits), base);
}

locale_t CLocale() {
    // Made on the first call and kept for the whole process, so inputs share one locale object.
    static locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

void CheckFixed(double value, int decimals) {
    const std::string text = vantor::FormatFixed(value, decimals);
    // The longest finite double has 309 digits before the point; with a sign, the point and 20
    // decimals that is 331 characters, so it fits.
    char expected[512];
    const int written = std::snprintf(expected, sizeof expected, "%1.*f", decimals, value);
    if (written > 0 && static_cast<size_t>(written) < sizeof expected)
        Check(text == expected);
    // Infinities and NaN are compared with printf's text above but need not read back as numbers.
    if (std::isfinite(value))
        Check(vantor::TryStrToFloat(text).has_value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::string trimmed = TrimText(text);
    Check(trimmed.empty() ||
          (!IsBlankOrControl(trimmed.front()) && !IsBlankOrControl(trimmed.back())));
    // Trimming may only cut at the ends, so the result must still occur in the input; an empty
    // result is found at position 0.
    Check(text.find(trimmed) != std::string::npos);
    Check(TrimText(trimmed) == trimmed);

    const auto whole = TryStrToInt(text);
    Check(whole == ReferenceInt(text, 10));
    if (whole) {
        Check(StrToInt(text) == *whole);
        Check(TryStrToInt(std::to_string(*whole)) == whole);
    } else {
        try {
            (void)StrToInt(text);
            // Reached only if StrToInt did not throw; abort is no exception, so the catch below
            // cannot swallow it.
            Check(false);
        } catch (const TConversionError& error) {
            // what() is a C string: a NUL in the text ends it there.
            const std::string expected = "'" + text + "' is not a valid integer value";
            Check(std::strcmp(error.what(), expected.c_str()) == 0);
        }
    }
    Check(TryStrToIntHex(text) == ReferenceIntHex(text));
    (void)IsNumericLabel(text);

    const auto decimal = TryStrToFloat(text);
    if (decimal) {
        Check(std::isfinite(*decimal));
        char* end = nullptr;
        const double reference = strtod_l(text.c_str(), &end, CLocale());
        // strtod must consume the whole text, so a NUL inside an accepted decimal fails here.
        // Rejected text is not compared, because strtod also takes forms such as "inf" and leading
        // blanks.
        Check(end == text.c_str() + text.size() && reference == *decimal);
        Check(StrToFloat(text) == *decimal);
        CheckFixed(*decimal, 5);
        CheckFixed(*decimal, 4);
    } else {
        try {
            (void)StrToFloat(text);
            Check(false);
        } catch (const TConversionError& error) {
            const std::string expected = "'" + text + "' is not a valid floating point value";
            Check(std::strcmp(error.what(), expected.c_str()) == 0);
        }
    }
    // Every 32-bit integer is exact in a double, so equality needs no tolerance.
    if (whole)
        Check(decimal && *decimal == static_cast<double>(*whole));

    // Eight bytes give the double's bit pattern, NaN and infinities included; the ninth picks 0 to
    // 20 decimals, so 255 gives 3.
    if (size >= 9) {
        double raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        CheckFixed(raw, data[8] % 21);
    }

    // Pairs are always consumed: every split shortens the list.
    std::string list = text;
    for (int guard = 0; !TrimText(list).empty(); ++guard) {
        Check(guard <= static_cast<int>(size) + 1);
        const size_t before = list.size();
        std::string key;
        std::string value;
        if (SplitPair(list, key, value))
            break;
        Check(list.size() < before);
        Check(value.find(' ') == std::string::npos);
    }
    return 0;
}
