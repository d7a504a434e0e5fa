// Date, time and count rendering: every date format, every day number from 1
// to 65535 against the calendar, and the field widths.
#include "values/render.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>

#include "text/text.hpp"

namespace kestrin {
namespace {

// The day number is low + 256 * high. `text` is the date as formatDate returns it, without
// padding; a row that leaves `field` null skips the check of the padded form.
struct DateCase {
    std::uint8_t low, high;
    const char* format;
    const char* text;
    const char* field = nullptr;  // in the ten-wide field, where the case is about it
};

std::string trace(const DateCase& c) {
    // std::to_string prints the bytes as numbers; streamed directly, a std::uint8_t would appear
    // as a character.
    return "bytes " + std::to_string(c.low) + ", " + std::to_string(c.high) + " format \"" + c.format + "\"";
}

// Failures are reported without stopping, so one run shows each bad row, and the trace tells which
// bytes and format it had.
void expectDates(std::initializer_list<DateCase> cases) {
    for (const DateCase& c : cases) {
        SCOPED_TRACE(trace(c));
        const std::string date = formatDate(c.low, c.high, c.format);
        EXPECT_EQ(date, c.text);
        if (c.field != nullptr) {
            // An eight-character date gains two blanks here, a ten-character one fits exactly, and
            // the empty text becomes ten blanks.
            EXPECT_EQ(fixedField(date, 10), c.field);
        }
    }
}

// Bytes 36 and 114 give 36 + 114 * 256 = 29220, 1 January 1980. Adding 59 days gives 29279, bytes
// 95 and 114, which is 29 February as 1980 is a leap year; one more day gives 1 March. The 1992
// rows step over the same boundary, and 255, 255 is the last day number there is.
TEST(FormatDate, WorkedExamplesAndTheTenWideField) {
    expectDates({
        {36, 114, "YYYY/MM/DD", "1980/01/01"},
        {36, 114, "DD/MM/YY", "01-01-80", "01-01-80  "},
        {95, 114, "YYYY/MM/DD", "1980/02/29"},
        {96, 114, "YYYY/MM/DD", "1980/03/01"},
        {24, 132, "YYYY/MM/DD", "1992/08/01"},
        {126, 131, "YYYY/MM/DD", "1992/02/29", "1992/02/29"},
        {127, 131, "YYYY/MM/DD", "1992/03/01", "1992/03/01"},
        {176, 132, "YYYY/MM/DD", "1992/12/31"},
        {176, 132, "MM/DD/YYYY", "12/31/1992", "12/31/1992"},
        {232, 142, "YYYY/MM/DD", "2000/02/29"},
        {232, 142, "YY/MM/DD", "00/02/29", "00/02/29  "},
        {255, 255, "YYYY/MM/DD", "2079/06/05"},
        {255, 255, "DD/MM/YYYY", "05-06-2079", "05-06-2079"},
        // Day number 0 stands for 1 January 1980.
        {0, 0, "YYYY/MM/DD", "1980/01/01"},
        {0, 0, "DD/MM/YY", "01-01-80", "01-01-80  "},
    });
}

// 1 August has a day and a month that differ, so exchanging them shows: "01-08-92" against
// "08/01/92". Each order comes with a two-digit and a four-digit year.
TEST(FormatDate, EveryFormatLaysOutTheSameDate) {
    // Day-first formats join with hyphens despite the slashes in their names.
    expectDates({
        {24, 132, "DD/MM/YY", "01-08-92"},
        {24, 132, "DD/MM/YYYY", "01-08-1992"},
        {24, 132, "YY/DD/MM", "92/01/08"},
        {24, 132, "YYYY/DD/MM", "1992/01/08"},
        {24, 132, "YY/MM/DD", "92/08/01"},
        {24, 132, "YYYY/MM/DD", "1992/08/01"},
        {24, 132, "MM/DD/YY", "08/01/92"},
        {24, 132, "MM/DD/YYYY", "08/01/1992"},
    });
}

// Letter case is the one freedom: blanks are not trimmed and separators other than slashes are
// refused. So "DD-MM-YY" is unknown, although that is how a date in the format DD/MM/YY looks.
TEST(FormatDate, FormatTextIsMatchedUpperCasedAndWhole) {
    expectDates({
        {24, 132, "yyyy/mm/dd", "1992/08/01"},
        {24, 132, "Dd/mM/yY", "01-08-92"},
        {24, 132, "mm/dd/yyyy", "08/01/1992"},
    });
    // Not recognised: the empty text, which the field shows as ten blanks.
    expectDates({
        {24, 132, "DD/MM/YY ", "", "          "},
        {24, 132, " DD/MM/YY", "", "          "},
        {24, 132, "DD.MM.YY", "", "          "},
        {24, 132, "DD-MM-YY", "", "          "},
        {24, 132, "DD/MM/YYY", "", "          "},
        {24, 132, "", "", "          "},
    });
}

// Day 1 is 1 January 1900 and counting runs on without a gap: 35 and 114 make 29219, the day
// before 29220, which is 1 January 1980.
TEST(FormatDate, DayNumbersBefore1980AreTrueDates) {
    expectDates({
        {1, 0, "YYYY/MM/DD", "1900/01/01"},
        {59, 0, "YYYY/MM/DD", "1900/02/28"},
        {60, 0, "YYYY/MM/DD", "1900/03/01"},  // 1900 is not a leap year
        {0, 1, "YYYY/MM/DD", "1900/09/13"},   // 256: the field shows NEVER, the date is real
        {240, 5, "YYYY/MM/DD", "1904/02/29"},
        {35, 114, "YYYY/MM/DD", "1979/12/31"},
        {35, 114, "DD/MM/YY", "31-12-79"},
        {1, 0, "MM/DD/YY", "01/01/00"},
    });
}

// Every day number against the standard calendar, so that no year or month
// boundary slips by one.
TEST(FormatDate, EveryDayNumberMatchesTheCalendar) {
    using namespace std::chrono;
    // Day number 1 falls on this date, hence the n - 1 below.
    const sys_days dayOne = sys_days(year{1900} / January / 1);
    int mismatches = 0;
    // Starts at 1 because 0 stands for a date in 1980 and lies outside the sequence. A slip in one
    // month would put all later days wrong, so five mismatches end the loop.
    for (int n = 1; n <= 65535 && mismatches < 5; ++n) {
        const year_month_day ymd{dayOne + days{n - 1}};
        // Ten characters and the terminating zero fit with room to spare, as the years run from
        // 1900 to 2079.
        char expected[16];
        std::snprintf(expected, sizeof expected, "%04d/%02u/%02u", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
        // Splits the number as the caller stores it: 33816 gives a low byte of 24 and a high byte
        // of 132.
        const std::string got =
            formatDate(static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8), "YYYY/MM/DD");
        // A plain comparison rather than EXPECT_EQ, so that mismatches can be counted for the
        // loop's limit.
        if (got != expected) {
            ++mismatches;
            ADD_FAILURE() << "day number " << n << ": got " << got << ", expected " << expected;
        }
    }
}

// Century years tell the full rule from "divisible by four": 1900 and 2100 are not leap years,
// while 2000 and 2400, divisible by 400, are.
TEST(IsLeapYear, GregorianRule) {
    const struct {
        std::int32_t year;
        bool leap;
    } cases[] = {{1900, false}, {1904, true}, {1979, false}, {1980, true},  {1992, true},
                 {1999, false}, {2000, true}, {2079, false}, {2100, false}, {2400, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(isLeapYear(c.year), c.leap);
    }
}

struct TimeCase {
    std::int32_t seconds;
    const char* text;
    const char* field;  // in the 5-wide field
};

// Parts below 10, negative ones included, get a "0" in front, hence "0-1" and "0-10". Negative
// times round down: -3601 lies in hour -2, and its minutes are those of the whole time, -61, which
// gives "0-2:0-61". A whole negative hour such as -3600 ends in plain "00". Hours have no upper
// limit of two digits, so 360000 seconds give "100:00".
TEST(FormatTime, HoursAndMinutesAndTheFiveWideField) {
    const TimeCase cases[] = {
        {0, "00:00", "00:00"},
        {59, "00:00", "00:00"},
        {60, "00:01", "00:01"},
        {3600 - 1, "00:59", "00:59"},
        {3600, "01:00", "01:00"},
        {12 * 3600 + 34 * 60 + 56, "12:34", "12:34"},
        {24 * 3600 - 1, "23:59", "23:59"},
        {24 * 3600, "24:00", "24:00"},
        {100 * 3600 - 1, "99:59", "99:59"},
        {100 * 3600, "100:00", "100:0"},
        {-1, "0-1:0-1", "0-1:0"},
        {-3600, "0-1:00", "0-1:0"},
        {-10 * 3600, "0-10:00", "0-10:"},
        // A negative time that is not a whole hour keeps all its minutes.
        {-3601, "0-2:0-61", "0-2:0"},
        {-59, "0-1:0-1", "0-1:0"},
        // Hours and minutes beyond sixteen bits are defined too.
        {32768 * 3600, "32768:00", "32768"},
        {INT32_MAX, "596523:14", "59652"},
        {INT32_MIN, "0-596524:0-35791395", "0-596"},
        {-32768 * 60 - 1, "0-547:0-32769", "0-547"},
        {-32768 * 3600 - 3600, "0-32769:00", "0-327"},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.seconds);
        const std::string text = formatTime(c.seconds);
        EXPECT_EQ(text, c.text);
        // The cut is made here and not by formatTime: "100:00" comes back whole and loses its last
        // zero only in the field.
        EXPECT_EQ(fixedField(text, 5), c.field);
    }
}

// formatCount pads short numbers to five characters itself but leaves longer ones whole: -10000
// returns six characters and only fixedField makes it "-1000". Zero is five blanks, not a digit.
TEST(FormatCount, LeftAlignedZeroBlankAndCutByTheField) {
    const struct {
        std::int32_t value;
        const char* text;
        const char* field;
    } cases[] = {
        {0, "     ", "     "},       {1, "1    ", "1    "},
        {25, "25   ", "25   "},      {32767, "32767", "32767"},
        {-1, "-1   ", "-1   "},      {-10000, "-10000", "-1000"},
        {-32768, "-32768", "-3276"}, {INT32_MIN, "-2147483648", "-2147"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string text = formatCount(c.value);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(fixedField(text, 5), c.field);
    }
}

}  // namespace
}  // namespace kestrin
