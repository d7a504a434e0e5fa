// Date, time and count texts for the field values.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "text/text.hpp"

namespace kestrin {

// Month lengths January to December of a common year.
inline constexpr std::array<std::int16_t, 12> kMonthLengthTable = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
inline constexpr std::int32_t kDayNumber1980 = 29220;  // 1 January 1980; day number 1 is 1900

// Gregorian: 2000 is a leap year, 1900 and 2100 are not.
bool isLeapYear(std::int32_t year);
// The date of a two-byte day number (low byte first) laid out by
// `dateFormat`, matched upper-cased and exactly; the empty text for a format
// it does not know. Day number 0 stands for 1 January 1980.
std::string formatDate(std::uint8_t lowByte, std::uint8_t highByte, std::string_view dateFormat);
// Hours and minutes, "hh:mm"; five or more characters. Hours are not taken
// modulo 24; negative times give forms such as "0-1:0-1", kept as they always were.
std::string formatTime(std::int32_t seconds);
// Left-aligned in at least five characters; zero shows as blanks.
std::string formatCount(std::int32_t value);

}  // namespace kestrin
