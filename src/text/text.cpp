/*
 * Stateless helpers for byte strings: the trimming functions return views into the caller's text,
 * which must outlive them, while the others build new strings.
 */
#include "text/text.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "failure/failure.hpp"

namespace kestrin {

std::string_view trimLeadingBlanks(std::string_view t) {
    auto p = t.find_first_not_of(kBlank);
    return p == std::string_view::npos ? std::string_view() : t.substr(p);
}
std::string_view trimTrailingBlanks(std::string_view t) {
    auto p = t.find_last_not_of(kBlank);
    return p == std::string_view::npos ? std::string_view() : t.substr(0, p + 1);
}
std::string upperCase(std::string_view t) {
    std::string r(t);
    for (char& c : r) c = upperCase(c);
    return r;
}
std::string blanks(std::size_t n) { return std::string(n, kBlank); }
std::string decimalText(std::int32_t value) {
    char digits[12];  // "-2147483648"
    // to_chars writes no terminating zero, so the length comes from result.ptr.
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}
std::string fixedField(std::string_view t, std::size_t width) {
    std::string r(t.substr(0, width));
    // After the cut this can only pad: at width 5, "ab" gains three blanks and "abcdefg" is
    // already "abcde".
    r.resize(width, kBlank);
    return r;
}

}  // namespace kestrin
