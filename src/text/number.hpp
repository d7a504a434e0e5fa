// The text-to-number rule, used for the numeric lines of the drop file.
#pragma once

#include <string_view>

namespace kestrin {

// The number `t` begins with, after blanks, tabs and line feeds; 0 when there
// is none.
// Failure(overflow) for a magnitude too large; Failure(typeMismatch) or
// Failure(overflow) when a type suffix demands a whole number it is not.
double textToNumber(std::string_view t);

}  // namespace kestrin
