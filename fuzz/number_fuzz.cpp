// textToNumber over any text: a finite value or an Overflow / Type mismatch
// failure, never anything else.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "failure/failure.hpp"
#include "fuzz_support.hpp"
#include "text/number.hpp"
#include "text/text.hpp"

namespace {

using kestrin::Failure;
using kestrin::FailureKind;
using kestrin::textToNumber;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The outcome as something comparable: the value, or the failure's kind.
struct Outcome {
    bool failed = false;
    FailureKind kind = FailureKind::unprintable;
    double value = 0;
    bool operator==(const Outcome& o) const {
        return failed == o.failed && (failed ? kind == o.kind : value == o.value);
    }
};

Outcome convert(std::string_view t) {
    Outcome o;
    try {
        o.value = textToNumber(t);
    } catch (const Failure& failure) {
        o.failed = true;
        o.kind = failure.kind();
    }
    return o;
}

// Plain decimal digits with at most one point and nothing else.
bool plainDecimal(std::string_view t) {
    bool digit = false, point = false;
    for (char c : t) {
        if (isDigit(c))
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view t(reinterpret_cast<const char*>(data), size);
    const Outcome o = convert(t);
    if (o.failed) {
        FUZZ_CHECK(o.kind == FailureKind::overflow || o.kind == FailureKind::typeMismatch);
    } else {
        FUZZ_CHECK(std::isfinite(o.value));
        FUZZ_CHECK(!(o.value == 0 && std::signbit(o.value)));
    }

    // What the rule looks at: at most 255 characters after the skipped ones.
    std::size_t start = 0;
    while (start < t.size() && (t[start] == ' ' || t[start] == '\t' || t[start] == '\n')) ++start;
    const std::string_view examined = t.substr(start, 255);

    const bool hex = examined.size() >= 2 && examined[0] == '&' && (examined[1] == 'H' || examined[1] == 'h');
    bool anyDigit = false;
    for (char c : examined.substr(hex ? 2 : 0))
        anyDigit = anyDigit || isDigit(c) || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!anyDigit) FUZZ_CHECK(!o.failed && o.value == 0);

    if (!examined.empty() && examined[0] == '&' && !o.failed) {
        FUZZ_CHECK(o.value == std::trunc(o.value));
        FUZZ_CHECK(o.value >= -2147483648.0 && o.value <= 2147483647.0);
    }
    // Nothing beyond the examined characters counts, and a blank added at
    // the end changes nothing.
    if (start + 255 < t.size()) FUZZ_CHECK(convert(t.substr(0, start + 255)) == o);
    if (examined.size() < 255) FUZZ_CHECK(convert(std::string(t) + " ") == o);

    if (plainDecimal(t) && t.size() <= 255) {
        const double expected = std::strtod(std::string(t).c_str(), nullptr);
        if (std::fabs(expected) < 1.7976931348623157e308) FUZZ_CHECK(!o.failed && o.value == expected);
    }
    // Whole numbers written the usual way come back exactly.
    if (size >= 4) {
        std::int32_t n;
        __builtin_memcpy(&n, data, 4);
        const Outcome back = convert(kestrin::decimalText(n));
        FUZZ_CHECK(!back.failed && back.value == n);
    }
    return 0;
}
