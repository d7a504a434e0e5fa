// The text rules: texts are byte strings (every byte value allowed) and the
// handful of operations every part of the program shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin {

// The text limit: a master line read at or past it, or expanded past it, fails.
inline constexpr std::size_t kTextLimit = 32767;
inline constexpr char kBlank = ' ';

// Blank means the space character only.
std::string_view trimLeadingBlanks(std::string_view t);
std::string_view trimTrailingBlanks(std::string_view t);
// a to z become A to Z; every other byte stays.
std::string upperCase(std::string_view t);
inline char upperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string blanks(std::size_t n);
std::string decimalText(std::int32_t value);

// A fixed-width field taken as a text: the first min(length, width)
// characters of `t`, padded with blanks to exactly `width`.
std::string fixedField(std::string_view t, std::size_t width);

}  // namespace kestrin
