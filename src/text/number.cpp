#include "text/number.hpp"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "failure/failure.hpp"
#include "text/text.hpp"

namespace kestrin {

namespace {

// The number rule looks at no more than this many characters.
constexpr std::size_t kNumberScanLimit = 255;
// Exponent digits beyond this cannot change the outcome: the mantissa has at
// most 255 digits, so the value has long since overflowed or vanished.
constexpr long kExponentCap = 100000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSkippedBeforeNumber(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// Once a number has begun, a CR is ignored as well.
bool isSkippedInsideNumber(char c) { return isSkippedBeforeNumber(c) || c == '\r'; }
bool isExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

int radixDigit(char c, unsigned radix) {
    int d = -1;
    if (isDigit(c))
        d = c - '0';
    else if (radix == 16 && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    else if (radix == 16 && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    return d >= 0 && static_cast<unsigned>(d) < radix ? d : -1;
}

// `t` is what follows the ampersand. No blanks are skipped and no suffix
// counts here; the first character that is not a digit ends the number.
double radixNumber(std::string_view t) {
    unsigned radix = 8;
    std::size_t i = 0;
    if (!t.empty() && (t[0] == 'H' || t[0] == 'h')) {
        radix = 16;
        i = 1;
    } else if (!t.empty() && (t[0] == 'O' || t[0] == 'o')) {
        i = 1;
    }
    std::uint64_t value = 0;
    for (; i < t.size(); ++i) {
        int d = radixDigit(t[i], radix);
        if (d < 0) break;
        value = value * radix + static_cast<unsigned>(d);
        if (value > 0xFFFFFFFFu) throw Failure(FailureKind::overflow, "hexadecimal or octal number wider than 32 bits");
    }
    // The bits are taken as a signed integer of the narrowest width that holds them.
    if (value <= 0xFFFFu) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

void checkWholeIn(double value, double low, double high, const char* suffix) {
    if (value != std::trunc(value))
        throw Failure(FailureKind::typeMismatch, std::string(suffix) + " suffix on a number that is not whole");
    if (value < low || value > high)
        throw Failure(FailureKind::overflow, std::string(suffix) + " suffix on a number out of its range");
}

}  // namespace

double textToNumber(std::string_view t) {
    std::size_t start = 0;
    while (start < t.size() && isSkippedBeforeNumber(t[start])) ++start;
    t = t.substr(start, kNumberScanLimit);

    if (!t.empty() && t[0] == '&') return radixNumber(t.substr(1));

    // The number is gathered into a plain decimal text for strtod, which rounds
    // correctly; the program never changes the C locale, so '.' is the point.
    std::string canonical;
    bool begun = false;
    bool point = false;
    bool mantissaDigit = false;
    bool inExponent = false;
    bool exponentSignOrDigit = false;
    bool exponentNegative = false;
    long exponent = 0;
    bool blankBehind = false;  // a skipped character stands between the number and t[i]
    char behind = '\0';        // the character directly behind the number, if any

    for (std::size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (begun && isSkippedInsideNumber(c)) {
            blankBehind = true;
            continue;
        }
        bool taken = true;
        if (!inExponent) {
            if (!begun && (c == '+' || c == '-')) {
                if (c == '-') canonical.push_back('-');
            } else if (isDigit(c)) {
                canonical.push_back(c);
                mantissaDigit = true;
            } else if (c == '.' && !point) {
                canonical.push_back('.');
                point = true;
            } else if (mantissaDigit && isExponentLetter(c)) {
                inExponent = true;
            } else {
                taken = false;
            }
        } else if (!exponentSignOrDigit && (c == '+' || c == '-')) {
            exponentNegative = c == '-';
            exponentSignOrDigit = true;
        } else if (isDigit(c)) {
            if (exponent < kExponentCap) exponent = exponent * 10 + (c - '0');
            exponentSignOrDigit = true;
        } else {
            taken = false;
        }
        if (!taken) {
            if (!blankBehind) behind = c;
            break;
        }
        begun = true;
        blankBehind = false;
    }

    if (!mantissaDigit) return 0.0;

    canonical.push_back('e');
    if (exponentNegative) canonical.push_back('-');
    canonical += decimalText(static_cast<std::int32_t>(exponent));
    double value = std::strtod(canonical.c_str(), nullptr);
    if (!(std::fabs(value) < DBL_MAX)) throw Failure(FailureKind::overflow, "number too large");

    if (behind == '%') checkWholeIn(value, -32768.0, 32767.0, "%");
    if (behind == '&') checkWholeIn(value, -2147483648.0, 2147483647.0, "&");
    return value == 0.0 ? 0.0 : value;  // no negative zero
}

}  // namespace kestrin
