// How texts from the BBS's files are shown: quoted with escapes in the text
// report, byte for byte as U+0000 to U+00FF in JSON.
#pragma once

#include <string>
#include <string_view>

namespace kestrin::inspect {

// The stderr line's escapes (failure.hpp's appendEscaped), bytes from 128 up
// included, so that a text shows on one line and never drives the terminal.
std::string escaped(std::string_view bytes);
// The same between double quotes, a double quote inside written as \".
std::string inQuotes(std::string_view bytes);
// Two lower-case hexadecimal digits per byte, separated by `separator`.
std::string hex(std::string_view bytes, std::string_view separator);
// Each byte as the Unicode character of the same number, in UTF-8.
std::string latin1ToUtf8(std::string_view bytes);

}  // namespace kestrin::inspect
