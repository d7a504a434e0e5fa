// The text-to-number rule: blanks, signs, points, exponents, rounding, &H and
// &O prefixes, type suffixes, the 255-character limit and its failures.
#include "text/number.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <string>
#include <vector>

#include "failure/failure.hpp"
#include "text/text.hpp"

namespace kestrin {
namespace {

using namespace std::string_literals;

struct NumberCase {
    // A std::string and not a char pointer, so that a case can contain a NUL.
    std::string text;
    double expected;
};

// Compares exactly, without a tolerance, as rounding is part of what is tested. A Failure is
// caught for each case, so the remaining ones still run. Since -0.0 equals 0.0, the sign of a zero
// result is not checked.
void expectNumbers(const std::vector<NumberCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        try {
            EXPECT_EQ(textToNumber(c.text), c.expected);
        } catch (const Failure& f) {
            ADD_FAILURE() << "unexpected failure: " << f.reason();
        }
    }
}

// A sign already counts as the beginning of the number, which is why the CR in "-\r\n\t5" is
// skipped while the one in " \r5" ends the text.
TEST(TextToNumber, BlanksAroundAndInsideTheNumber) {
    expectNumbers({
        {"  42", 42},
        {"\t\n 42", 42},
        {"12  ", 12},
        {"1 2", 12},
        {"- 5", -5},
        {"-\r\n\t5", -5},
        {"1\r2", 12},  // a CR once the number has begun is skipped
        {"\r5", 0},    // before it, it ends the text
        {" \r5", 0},
        {"1 . 5", 1.5},
        {"1 E - 3", 0.001},
        {". 5", 0.5},
    });
}

// Reading stops at the first character that does not fit and keeps the value so far, or 0 without
// a digit. The s suffix keeps the NULs in the text, and the literals are split because "\05" would
// be a single octal escape.
TEST(TextToNumber, WhatEndsTheNumber) {
    expectNumbers({
        {"5", 5},
        {"7 ABC", 7},
        {"12abc", 12},
        {"1,000", 1},
        {"+5", 5},
        {"--5", 0},
        {"+-5", 0},
        {"5-3", 5},
        {"1.2.3", 1.2},
        {"-.5", -0.5},
        {"5.", 5},
        {"", 0},
        {"abc", 0},
        {".", 0},
        {"-", 0},
        {"\0"
         "5"s,
         0},
        {"5\0"
         "5"s,
         5},
    });
}

// A letter without exponent digits changes nothing, so "12E" is 12, and the exponent takes whole
// digits only, so "1E3.5" stops at the point. Zero digits stay 0 however large the exponent, where
// "1E99999999999" overflows.
TEST(TextToNumber, Exponents) {
    expectNumbers({
        {"1E3", 1000},   {"1e3", 1000},    {"1D3", 1000},
        {"1d3", 1000},   {"1E+2", 100},    {"2.5E-1", 0.25},
        {"12E", 12},     {"12E-", 12},     {"1E3.5", 1000},
        {"1E3E2", 1000}, {"1E--2", 1},     {"1E2-1", 100},
        {"E5", 0},  // no digit before the letter
        {".E5", 0},      {"-E5", 0},       {"0E99999999999", 0},
        {"1E-400", 0},  // too small
        {"-1E-400", 0},  {"1E308", 1e308}, {"1.79769313486231E308", 1.79769313486231e308},
    });
}

// From 2^53 = 9007199254740992 on, doubles are 2 apart, so ...993 lies midway between ...992 and
// ...994. A single nonzero digit far behind the point breaks that tie upwards, so no digit may be
// dropped before rounding.
TEST(TextToNumber, IsCorrectlyRounded) {
    expectNumbers({
        {"0.1", 0.1},
        {"2.5", 2.5},
        {"9007199254740993", 9007199254740992.0},  // a tie goes to even
        {"9007199254740995", 9007199254740996.0},
        {"9007199254740993.0000000000000000001", 9007199254740994.0},
        {"000000000000000000001.5", 1.5},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"0.000000000000000000000000000001", 1e-30},
    });
}

// Values up to &HFFFF are read as signed 16-bit numbers, larger ones as signed 32-bit numbers:
// &HFFFF is -1, &H10000 is 65536, and &HFFFFFFFF is -1 again. The value decides and not the count
// of digits, so leading zeros do no harm.
TEST(TextToNumber, HexadecimalAndOctal) {
    expectNumbers({
        {"&H10", 16},
        {"&h10", 16},
        {"  &H10", 16},
        {"&Hff", 255},
        {"&HfF", 255},
        {"&O17", 15},
        {"&o17", 15},
        {"&17", 15},  // anything but H is octal
        {"&O78", 7},
        {"&8", 0},
        {"&", 0},
        {"&H", 0},
        {"&HG", 0},
        {"&H1G", 1},
        {"&H1.5", 1},
        {"&H 10", 0},  // no blanks inside
        {"&H1 0", 1},
        {"&H10%", 16},  // no suffix rules
        {"&H7FFF", 32767},
        {"&H8000", -32768},
        {"&HFFFF", -1},
        {"&177777", -1},
        {"&H10000", 65536},
        {"&H7FFFFFFF", 2147483647},
        {"&H80000000", -2147483648.0},
        {"&HFFFFFFFF", -1},
        {"&37777777777", -1},
        {"&H000000000000010", 16},
        {"-&H10", 0},
    });
}

// A suffix counts only directly behind the number. "2.5 %" shows this: the percent sign is ignored
// there, while "2.5%" is a type mismatch.
TEST(TextToNumber, TypeSuffixes) {
    expectNumbers({
        {"12%", 12},
        {"32767%", 32767},
        {"-32768%", -32768},
        {"2.0%", 2},
        {"5.%", 5},
        {"1.5E1%", 15},
        {"12E%", 12},
        {"12%5", 12},
        {"2147483647&", 2147483647},
        {"-2147483648&", -2147483648.0},
        {"40000&", 40000},
        {"2.5!", 2.5},
        {"2.5#", 2.5},
        {"12!3", 12},
        {"2.5 %", 2.5},  // not directly behind
        {"2.5 &", 2.5},
        {"%", 0},
        {"-%", 0},
        {".%", 0},
    });
}

// Blanks inside the number use up the limit, leading ones do not. "1", 253 blanks and "2" make 255
// characters and give 12; with one more blank the "2" is the 256th and is not seen.
TEST(TextToNumber, ExaminesAtMost255CharactersAfterLeadingBlanks) {
    const std::string ones(255, '1');
    // About 1.1E254, which a double holds. A percent sign that was seen would make it overflow, so
    // getting the plain value proves that the suffix was cut off.
    const double allOnes = std::strtod(ones.c_str(), nullptr);
    expectNumbers({
        {std::string(300, ' ') + "42", 42},
        {"1" + std::string(253, ' ') + "2", 12},
        {"1" + std::string(254, ' ') + "2", 1},
        {std::string(20, ' ') + "1" + std::string(253, ' ') + "2", 12},
        {ones + "%", allOnes},  // the suffix is the 256th character
        {"&H" + std::string(253, '0') + "1", 0},
    });
    // The other side of the limit: 254 digits and the suffix make exactly 255 characters, so the
    // suffix applies and the value is far above 32767.
    try {
        textToNumber(std::string(254, '1') + "%");
        ADD_FAILURE() << "a suffix within the limit was ignored";
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), FailureKind::overflow);
    }
}

struct FailureCase {
    std::string text;
    FailureKind kind;
};

// A fraction is reported before the range: "40000.5%" is too large as well, yet gives a type
// mismatch. &H100000000 and &40000000000 are both 2^32, the first value that needs more than 32
// bits.
TEST(TextToNumber, Failures) {
    const std::vector<FailureCase> cases = {
        {"1E309", FailureKind::overflow},
        {"-1E309", FailureKind::overflow},
        {"1.7976931348623157E308", FailureKind::overflow},  // exactly the largest double
        {"1.7976931348623158E308", FailureKind::overflow},  // rounds to it
        {"1E99999999999", FailureKind::overflow},
        {"&H100000000", FailureKind::overflow},
        {"&40000000000", FailureKind::overflow},
        {"&HFFFFFFFFFFFFFFFFFFFF", FailureKind::overflow},
        {"32768%", FailureKind::overflow},
        {"-32769%", FailureKind::overflow},
        {"1E5%", FailureKind::overflow},
        {"1E300%", FailureKind::overflow},
        {"2147483648&", FailureKind::overflow},
        {"-2147483649&", FailureKind::overflow},
        {"2.5%", FailureKind::typeMismatch},
        {"-0.5%", FailureKind::typeMismatch},
        {"40000.5%", FailureKind::typeMismatch},
        {"12E-1%", FailureKind::typeMismatch},
        {"1.5&", FailureKind::typeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        try {
            // The value is kept so that a case that wrongly succeeds shows what it gave.
            const double value = textToNumber(c.text);
            ADD_FAILURE() << "no failure, gave " << value;
        } catch (const Failure& f) {
            EXPECT_EQ(f.kind(), c.kind) << f.reason();
        }
    }
}

}  // namespace
}  // namespace kestrin
