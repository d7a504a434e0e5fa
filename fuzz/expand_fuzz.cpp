// Expansion of any line with any field values (each of its width): the
// one-pass plan and emit, and the many-lines path, must give exactly what
// expandPlaceholders gives, and fail exactly where it fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/expand.hpp"
#include "failure/failure.hpp"
#include "formats.hpp"
#include "fuzz_support.hpp"
#include "io/text_file.hpp"
#include "memory_os.hpp"

namespace {

using namespace kestrin;

// The expanded line, or nothing when the expansion failed.
std::optional<std::string> byRows(std::string_view line, const FieldValues& values) {
    std::string l(line);
    try {
        expandPlaceholders(l, values);
    } catch (const Failure& failure) {
        FUZZ_CHECK(failure.kind() == FailureKind::illegalFunctionCall);
        return std::nullopt;
    }
    return l;
}

std::optional<std::string> byPlan(const Expander& expander, std::string_view line, Expander::Plan& plan) {
    try {
        expander.plan(line, plan);
    } catch (const Failure& failure) {
        FUZZ_CHECK(failure.kind() == FailureKind::illegalFunctionCall);
        return std::nullopt;
    }
    std::string out;
    expander.emit(line, plan, [&](std::string_view piece) { out.append(piece); });
    return out;
}

void checkOneLine(const Expander& expander, const FieldValues& values, std::string_view line, Expander::Plan& reused) {
    const auto expected = byRows(line, values);
    Expander::Plan fresh;
    FUZZ_CHECK(byPlan(expander, line, fresh) == expected);
    // A plan left over from another line must not change the result.
    FUZZ_CHECK(byPlan(expander, line, reused) == expected);

    if (line.find('@') == std::string_view::npos) FUZZ_CHECK(expected && *expected == line);
    if (expected && *expected != line) FUZZ_CHECK(expected->size() <= kTextLimit);
}

// The line split at its LFs into a run of CR LF lines, as the reader hands
// them out, and expanded in one go.
void checkManyLines(const Expander& expander, const FieldValues& values, std::string_view text) {
    std::string block, expected;
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t lf = text.find('\n', from);
        if (lf == std::string_view::npos) lf = text.size();
        std::string line(text.substr(from, lf - from));
        std::erase(line, '\r');
        block += line + "\r\n";
        if (block.size() > Expander::kWholeLinesLimit) return;
        const auto expanded = byRows(line, values);
        FUZZ_CHECK(expanded.has_value());  // short lines cannot grow past the limit
        expected += *expanded + "\r\n";
        from = lf + 1;
    }
    fuzz::MemoryOs os;
    {
        TextOutput output(os, FileRef{"TOMCAT.BBS", "TOMCAT.BBS"});
        expander.expandLines(block, output);
        output.close();
    }
    FUZZ_CHECK(os.files["TOMCAT.BBS"] == expected);
    FUZZ_CHECK(os.openCount() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto c = fuzz::ExpandCase::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string line = c.fullLine();
    const Expander expander(c.values);

    Expander::Plan reused;
    // Leave something in the reused plan first: the line's second half.
    (void)byPlan(expander, std::string_view(line).substr(line.size() / 2), reused);
    checkOneLine(expander, c.values, line, reused);
    checkManyLines(expander, c.values, line);
    return 0;
}
