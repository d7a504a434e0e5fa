// The text operations: fixed fields, trimming, upper case, blanks, decimal
// text.
#include "text/text.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "failure/failure.hpp"

namespace kestrin {
namespace {

using namespace std::string_literals;

struct FieldCase {
    const char* what;
    // A std::string rather than a C string, because two rows hold zero bytes, which would end a C
    // string early.
    std::string text;
    std::size_t width;
    std::string expected;
};

TEST(FixedField, AlwaysHoldsExactlyItsWidth) {
    // Twenty-six letters and nine digits make 35 characters, so the cut to 30 must leave the
    // letters and "0123".
    const std::string thirtyFive = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";
    // Already padded to ten, so widening it to twelve adds two blanks, for six after the word.
    const std::string tenWide = fixedField("PACKER", 10);
    const std::vector<FieldCase> cases = {
        {"short text padded", "NONE", 30, "NONE" + std::string(26, ' ')},
        {"long text cut", thirtyFive, 30, thirtyFive.substr(0, 30)},
        {"exact width kept", "ZIP", 3, "ZIP"},
        {"empty text gives blanks", "", 1, " "},
        {"narrow field into wide one", tenWide, 12, "PACKER      "},
        {"wide field into narrow one", fixedField("12345", 12), 3, "123"},
        {"zero bytes are characters", "\0\0"s, 2, "\0\0"s},
        {"trailing blanks and zeros kept", "A\0 "s, 5, "A\0   "s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string field = fixedField(c.text, c.width);
        EXPECT_EQ(field.size(), c.width);
        EXPECT_EQ(field, c.expected);
    }
}

// Each text goes through both trims separately, and each trim must leave the other end alone: "  a
// b  " keeps its trailing blanks in one result and its leading ones in the other.
struct TrimCase {
    std::string text;
    std::string withoutLeading;
    std::string withoutTrailing;
};

TEST(Trim, RemovesSpacesOnly) {
    const std::vector<TrimCase> cases = {
        {"  a b  ", "a b  ", "  a b"},
        {"   ", "", ""},
        {"", "", ""},
        {"\tX", "\tX", "\tX"},
        {" \tX\t ", "\tX\t ", " \tX\t"},
        {"\0 "s, "\0 "s, "\0"s},
        {"\xA0X\xA0", "\xA0X\xA0", "\xA0X\xA0"},  // not a blank either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trimLeadingBlanks(c.text), c.withoutLeading);
        EXPECT_EQ(trimTrailingBlanks(c.text), c.withoutTrailing);
    }
}

TEST(UpperCase, ChangesOnlyTheLettersAToZ) {
    EXPECT_EQ(upperCase("dd/mm/yy"), "DD/MM/YY");
    std::string all;
    for (int code = 0; code < 256; ++code) all.push_back(static_cast<char>(code));
    const std::string upper = upperCase(all);
    // A wrong length ends the test here, since the loop below indexes all 256 positions.
    ASSERT_EQ(upper.size(), 256u);
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        // 'a' is 97 and becomes 65, 'A'; codes from 128 up must come back unchanged.
        const int expected = code >= 'a' && code <= 'z' ? code - 32 : code;
        // Where char is signed, byte 200 would read as -56 and never equal its code without the
        // cast.
        EXPECT_EQ(static_cast<unsigned char>(upper[code]), expected);
        EXPECT_EQ(static_cast<unsigned char>(upperCase(static_cast<char>(code))), expected);
    }
}

TEST(Blanks, GivesThatManySpaces) {
    EXPECT_EQ(blanks(0), "");
    EXPECT_EQ(blanks(3), "   ");
}

struct DecimalCase {
    std::int32_t value;
    const char* expected;
};

TEST(DecimalText, DigitsWithMinusAndNothingElse) {
    // INT32_MIN is the hard row: its magnitude does not fit in 32 signed bits, so negating the
    // value first would overflow.
    const std::vector<DecimalCase> cases = {
        {25, "25"},
        {0, "0"},
        {-5, "-5"},
        {100, "100"},
        {INT16_MIN, "-32768"},
        {INT16_MAX, "32767"},
        {INT32_MIN, "-2147483648"},
        {INT32_MAX, "2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(decimalText(c.value), c.expected);
    }
}

}  // namespace
}  // namespace kestrin
