#include "base/TextConvert.h"
#include "base/Errors.h"

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace vantor;

namespace {

TEST(TextConvertTest, Decimals) {
    const std::pair<const char*, double> good[] = {
        {"0.001", 0.001}, {"5.", 5.0},     {".5", 0.5},       {"-2", -2.0},    {"+3.25", 3.25},
        {"1e3", 1000.0},  {"1E-3", 0.001}, {"2.5e+2", 250.0}, {"1e-400", 0.0}, {"007", 7.0}};
    for (const auto& [text, value] : good) {
        ASSERT_TRUE(TryStrToFloat(text).has_value()) << text;
        EXPECT_EQ(*TryStrToFloat(text), value) << text;
    }
    const char* bad[] = {"",    ".",   "-",   "1,5", " 1",    "1 ",    "1e",     "e5", "inf",
                         "nan", "0x1", "1e+", "--1", "1.2.3", "1e999", "-1e999", "1d0"};
    for (const char* text : bad)
        EXPECT_FALSE(TryStrToFloat(text).has_value()) << text;

    try {
        StrToFloat("1,5");
        FAIL();
    } catch (const TConversionError& error) {
        EXPECT_STREQ(error.what(), "'1,5' is not a valid floating point value");
    }
}

// Branch lengths as programs print them, and decimals on or near a halfway
// point between two doubles: each must read as the C library reads it.
TEST(TextConvertTest, DecimalsRoundAsStrtod) {
    std::mt19937_64 random(20261216);
    std::vector<std::string> texts = {
        "0.1",
        "9007199254740993", // 2^53 + 1, halfway
        "9007199254740995",
        "2.2250738585072011e-308", // just below the least normal
        "4.9406564584124654e-324",
        "2.4703282292062328e-324", // above half the least subnormal
        "1.7976931348623157e308",
        "0.30000000000000004441",
        "123456789012345678901234567890.5e-20",
        "+0.000000000000000000000000000000000000001",
    };
    for (int k = 0; k < 20000; ++k) {
        std::string text = std::to_string(random() % 1000) + ".";
        const int digits = 1 + static_cast<int>(random() % 25);
        for (int d = 0; d < digits; ++d)
            text += static_cast<char>('0' + random() % 10);
        if (k % 2)
            text += "e" + std::to_string(static_cast<int>(random() % 640) - 330);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        char* end = nullptr;
        const double expected = std::strtod(text.c_str(), &end);
        const std::optional<double> value = TryStrToFloat(text);
        if (std::isinf(expected)) {
            EXPECT_FALSE(value.has_value()) << text;
            continue;
        }
        ASSERT_TRUE(value.has_value()) << text;
        EXPECT_EQ(std::bit_cast<uint64_t>(*value), std::bit_cast<uint64_t>(expected)) << text;
    }
}

TEST(TextConvertTest, WholeNumbers) {
    EXPECT_EQ(StrToInt("42"), 42);
    EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
    EXPECT_EQ(StrToInt("+2147483647"), INT32_MAX);
    for (const char* text : {"", "-", "2147483648", "1.0", " 1", "$10", "x10", "1e3"})
        EXPECT_FALSE(TryStrToInt(text).has_value()) << text;
    try {
        StrToInt("abc");
        FAIL();
    } catch (const TConversionError& error) {
        EXPECT_STREQ(error.what(), "'abc' is not a valid integer value");
    }

    EXPECT_EQ(TryStrToIntHex("$1F"), 31);
    EXPECT_EQ(TryStrToIntHex("x1f"), 31);
    EXPECT_EQ(TryStrToIntHex("0x10"), 16);
    EXPECT_EQ(TryStrToIntHex("-$10"), -16);
    EXPECT_FALSE(TryStrToIntHex("X12").has_value());
    EXPECT_FALSE(TryStrToIntHex("$").has_value());
    EXPECT_FALSE(TryStrToIntHex("$80000000").has_value());
}

TEST(TextConvertTest, TrimAndFormat) {
    EXPECT_EQ(TrimText(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimText("\x01x\x1f"), "x");
    EXPECT_EQ(TrimText("   "), "");
    EXPECT_EQ(FormatFixed(0.001, 5), "0.00100");
    EXPECT_EQ(FormatFixed(2.0, 5), "2.00000");
    EXPECT_EQ(FormatFixed(-0.123456, 4), "-0.1235");
    EXPECT_EQ(FormatFixed(1234.5, 0), "1234");
}

TEST(TextConvertTest, KeysMatchInAnyCaseAndWhole) {
    EXPECT_TRUE(MatchesKey("phylip", "PHYLIP"));
    EXPECT_TRUE(MatchesKey("PhYlIp", "PHYLIP"));
    EXPECT_TRUE(MatchesKey("", ""));
    EXPECT_FALSE(MatchesKey("phyli", "PHYLIP"));
    EXPECT_FALSE(MatchesKey("phylipx", "PHYLIP"));
    EXPECT_FALSE(MatchesKey("", "PHYLIP"));
    // Only ASCII letters fold: a byte beyond them never matches a key's letter.
    EXPECT_FALSE(MatchesKey("\xc9", "E"));
    EXPECT_TRUE(MatchesKey("k2p", "K2P"));
}

TEST(TextConvertTest, FullStopWhateverTheLocale) {
    // A locale with a decimal comma, when the machine has one.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale on this machine";
    EXPECT_EQ(StrToFloat("0.5"), 0.5);
    EXPECT_FALSE(TryStrToFloat("0,5").has_value());
    EXPECT_EQ(FormatFixed(0.5, 5), "0.50000");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
