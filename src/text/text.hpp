// Texts: byte strings of 0 to 32,767 bytes, every byte value allowed, and the
// handful of operations every part of the program shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin {

using Text = std::string;

inline constexpr std::size_t kTextLimit = 32767;
inline constexpr char kBlank = ' ';

// Blank means the space character only.
std::string_view trimLeadingBlanks(std::string_view t);
std::string_view trimTrailingBlanks(std::string_view t);
// a to z become A to Z; every other byte stays.
Text upperCase(std::string_view t);
inline char upperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
Text blanks(std::size_t n);
Text decimalText(std::int32_t value);

// A fixed-width field taken as a text: the first min(length, width)
// characters of `t`, padded with blanks to exactly `width`.
Text fixedField(std::string_view t, std::size_t width);

}  // namespace kestrin
