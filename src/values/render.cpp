#include "values/render.hpp"

namespace kestrin {

namespace {

// Day numbers count from 1 January 1900 = 1, which puts 29220 on 1 January 1980.
constexpr std::int32_t kFirstYear = 1900;

enum class DatePart { day2, month2, year2, year4 };

struct DateLayout {
    std::string_view format;  // upper case, compared whole
    DatePart first, second, third;
    char separator;
};

// The day-first formats join with a hyphen although their format texts show slashes.
constexpr std::array<DateLayout, 8> kDateLayouts = {{
    {"DD/MM/YY", DatePart::day2, DatePart::month2, DatePart::year2, '-'},
    {"DD/MM/YYYY", DatePart::day2, DatePart::month2, DatePart::year4, '-'},
    {"YY/DD/MM", DatePart::year2, DatePart::day2, DatePart::month2, '/'},
    {"YYYY/DD/MM", DatePart::year4, DatePart::day2, DatePart::month2, '/'},
    {"YY/MM/DD", DatePart::year2, DatePart::month2, DatePart::day2, '/'},
    {"YYYY/MM/DD", DatePart::year4, DatePart::month2, DatePart::day2, '/'},
    {"MM/DD/YY", DatePart::month2, DatePart::day2, DatePart::year2, '/'},
    {"MM/DD/YYYY", DatePart::month2, DatePart::day2, DatePart::year4, '/'},
}};

// Towards minus infinity; `divisor` is positive.
constexpr std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
    const std::int64_t q = value / divisor;
    return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

// One "0" in front of anything below 10, negative values included. The hours
// and minutes of any 32-bit time fit in 32 bits.
std::string twoDigits(std::int64_t value) {
    std::string t = decimalText(static_cast<std::int32_t>(value));
    if (value < 10) t.insert(t.begin(), '0');
    return t;
}

std::int32_t monthLength(std::int32_t month, bool leapYear) {
    return kMonthLengthTable[static_cast<std::size_t>(month - 1)] + (month == 2 && leapYear ? 1 : 0);
}

}  // namespace

bool isLeapYear(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::string formatDate(std::uint8_t lowByte, std::uint8_t highByte, std::string_view dateFormat) {
    const std::string format = upperCase(dateFormat);
    const DateLayout* layout = nullptr;
    for (const DateLayout& l : kDateLayouts) {
        if (l.format == format) {
            layout = &l;
            break;
        }
    }
    if (layout == nullptr) return {};

    std::int32_t day = lowByte + 256 * highByte;
    if (day == 0) day = kDayNumber1980;
    std::int32_t year = kFirstYear;
    for (;;) {
        const std::int32_t length = isLeapYear(year) ? 366 : 365;
        if (day <= length) break;
        day -= length;
        ++year;
    }
    const bool leapYear = isLeapYear(year);
    std::int32_t month = 1;
    for (;;) {
        const std::int32_t length = monthLength(month, leapYear);
        if (day <= length) break;
        day -= length;
        ++month;
    }

    std::string year4 = decimalText(year);
    while (year4.size() < 4) year4.insert(year4.begin(), '0');
    const auto part = [&](DatePart p) -> std::string {
        switch (p) {
            case DatePart::day2: return twoDigits(day);
            case DatePart::month2: return twoDigits(month);
            case DatePart::year2: return year4.substr(year4.size() - 2);
            case DatePart::year4: return year4;
        }
        return {};
    };
    std::string result = part(layout->first);
    result += layout->separator;
    result += part(layout->second);
    result += layout->separator;
    result += part(layout->third);
    return result;
}

std::string formatTime(std::int32_t seconds) {
    // 64-bit so that every 32-bit time has defined hours and minutes.
    const std::int64_t t = seconds;
    const std::int64_t hours = floorDiv(t, 3600);
    std::int64_t minutes;
    if (hours != 0) {
        // The remainder takes the sign of t, as C++'s % does.
        minutes = floorDiv(t % (hours * 3600), 60);
    } else {
        minutes = floorDiv(t, 60);
    }
    std::string result = twoDigits(hours);
    result += ':';
    result += twoDigits(minutes);
    return result;
}

std::string formatCount(std::int32_t value) {
    if (value == 0) return blanks(5);
    std::string s = decimalText(value);
    if (s.size() < 5) s.resize(5, kBlank);
    return s;
}

}  // namespace kestrin
