// Text operations of the text rules that the program itself does not need;
// the tests and the reference models use them.
#pragma once

#include <string_view>

#include "failure/failure.hpp"
#include "text/text.hpp"

namespace kestrin::testing {

// a followed by b; Failure(illegalFunctionCall) past the text limit.
inline std::string join(std::string_view a, std::string_view b) {
    if (a.size() + b.size() > kTextLimit)
        throw Failure(FailureKind::illegalFunctionCall, "text longer than 32767 characters");
    std::string r(a);
    r.append(b);
    return r;
}
inline unsigned characterCode(std::string_view t) { return static_cast<unsigned char>(t.front()); }
// The one-character text of `code` (0 to 255).
inline std::string character(unsigned code) { return std::string(1, static_cast<char>(code)); }

}  // namespace kestrin::testing
