// Expansion of any line with any field values (each of its width): the copy
// loop's engine must give exactly what expandPlaceholders gives, and fail
// exactly where it fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/expand.hpp"
#include "failure/failure.hpp"
#include "formats.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace kestrin;

// The expanded line, or nothing when the expansion failed.
template <class Expand>
std::optional<std::string> expanded(Expand&& expand) {
    try {
        return std::string(expand());
    } catch (const Failure& failure) {
        FUZZ_CHECK(failure.kind() == FailureKind::illegalFunctionCall);
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto c = fuzz::ExpandCase::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string line = c.fullLine();
    const auto byRule = expanded([&] {
        std::string l = line;
        expandPlaceholders(l, c.values);
        return l;
    });
    Expander engine(c.values);
    // The engine is used again: what it kept from one line must not change the next.
    (void)expanded([&] { return engine.expand(std::string_view(line).substr(line.size() / 2)); });
    FUZZ_CHECK(expanded([&] { return engine.expand(line); }) == byRule);
    if (line.find('@') == std::string::npos) FUZZ_CHECK(byRule && *byRule == line);
    if (byRule && *byRule != line) FUZZ_CHECK(byRule->size() <= kTextLimit);
    return 0;
}
