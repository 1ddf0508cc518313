/*
 * Checks FigureValue against tables of inputs: a whole number, written plainly or grouped in
 * threes by one kind of separator (comma, dot, space or apostrophe), reads as its int64 value;
 * anything else gives std::nullopt. That includes signs, decimals, groups of the wrong size, mixed
 * separators, surrounding spaces, suffixes, non-ASCII bytes, exponents, hex and values past
 * INT64_MAX.
 */
#include "app/figure_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace ranq {
namespace {

struct Case {
    std::string_view text;
    std::optional<std::int64_t> value;
};

TEST(FigureValueTest, ReadsWholeNumbersWithOrWithoutThousandsSeparators) {
    const Case cases[] = {
        {"0", 0},
        {"7", 7},
        {"007", 7},
        {"1234", 1234},
        {"1,234", 1234},
        {"12,345,678", 12345678},
        {"123,456", 123456},
        {"1.234.567", 1234567},
        {"1 234 567", 1234567},
        {"1'234", 1234},
        {"9223372036854775807", INT64_MAX},
        {"9,223,372,036,854,775,807", INT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FigureValue(c.text), c.value);
    }
}

// The two overflow cases sit at INT64_MAX plus one and far beyond it, so a result that wrapped or
// was clamped would fail just as a wrong parse would.
TEST(FigureValueTest, GivesNothingForTextThatIsNoWholeNumber) {
    const std::string_view cases[] = {
        "",
        " ",
        ",",
        "-1",
        "+1",
        "1.5",
        "1,23",
        "1,2345",
        "1234,567",
        ",123",
        "123,",
        "1,,234",
        "1,234.567", // mixed separators
        "1, 234",
        " 12",
        "12 ",
        "12k",
        "about 1,000",
        "\xD4\xBC"
        "1,234",     // 约1,234 in GBK
        "1\xCD\xF2", // 1万
        "9223372036854775808",
        "99999999999999999999",
        "1e6",
        "0x10",
    };
    for (const std::string_view text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FigureValue(text), std::nullopt);
    }
}

} // namespace
} // namespace ranq
