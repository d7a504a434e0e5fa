// Expansion of any line with any field values (each of its width): the copy
// loop's engine, one line at a time and many lines at once, must give exactly
// what expandPlaceholders gives, and fail exactly where it fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/expand.hpp"
#include "failure/failure.hpp"
#include "formats.hpp"
#include "fuzz_support.hpp"
#include "io/text_file.hpp"
#include "support/memory_os.hpp"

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

// What the engine writes for one line, without its line end, or nothing
// when the length check failed.
std::optional<std::string> byEngine(Expander& expander, std::string_view line) {
    try {
        expander.checkLength(line);
    } catch (const Failure& failure) {
        FUZZ_CHECK(failure.kind() == FailureKind::illegalFunctionCall);
        return std::nullopt;
    }
    testing::MemoryOs os;
    {
        TextOutput output(os, FileRef{"TOMCAT.BBS", "TOMCAT.BBS"});
        expander.expandLine(line, output);
        output.close();
    }
    const std::string& written = os.files["TOMCAT.BBS"];
    FUZZ_CHECK(written.size() >= 2 && written.substr(written.size() - 2) == "\r\n");
    return written.substr(0, written.size() - 2);
}

void checkOneLine(Expander& expander, const FieldValues& values, std::string_view line) {
    const auto expected = byRows(line, values);
    FUZZ_CHECK(byEngine(expander, line) == expected);
    if (line.find('@') == std::string_view::npos) FUZZ_CHECK(expected && *expected == line);
    if (expected && *expected != line) FUZZ_CHECK(expected->size() <= kTextLimit);
}

// The line split at its LFs into a run of CR LF lines, as the reader hands
// them out, and expanded in one go.
void checkManyLines(Expander& expander, const FieldValues& values, std::string_view text) {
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
    testing::MemoryOs os;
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
    Expander expander(c.values);
    // The engine is used again: what it kept from one line must not change the next.
    (void)byEngine(expander, std::string_view(line).substr(line.size() / 2));
    checkOneLine(expander, c.values, line);
    checkManyLines(expander, c.values, line);
    return 0;
}
