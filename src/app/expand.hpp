// Template expansion: the first occurrence of each placeholder in a line is
// replaced by its field value, rows in table order.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "text/text.hpp"
#include "values/field_values.hpp"

namespace kestrin {

class TextOutput;

// The most one line can grow by expansion: every growing row replaced once.
inline constexpr std::size_t kMaxExpansionGrowth = [] {
    std::size_t growth = 0;
    for (const auto& row : kPlaceholderTable)
        if (row.width > row.token.size()) growth += row.width - row.token.size();
    return growth;
}();

// The rule itself: changes `line` in place, row after row, each row
// searching the line as the earlier rows left it. Failure(illegalFunctionCall)
// when the line would grow past the text limit.
void expandPlaceholders(std::string& line, const FieldValues& values);

// What the copy loop uses: the same expansion written straight into the
// output, one pass over the master text for many lines at a time.
class Expander {
public:
    explicit Expander(const FieldValues& values);

    // Lines of a run this long or shorter can reach the text limit neither as
    // read nor as expanded.
    static constexpr std::size_t kWholeLinesLimit = kTextLimit - kMaxExpansionGrowth;

    // Failure(illegalFunctionCall) when `line` would grow past the text
    // limit; call it before expandLine, which then cannot fail but by writing.
    void checkLength(std::string_view line);
    // One line as TextInput::readLine hands it out, expanded into `output`
    // with CR LF after it.
    void expandLine(std::string_view line, TextOutput& output);
    // Whole lines as TextInput::readWholeLines hands them out (each ends with
    // CR LF and holds no other CR or LF, kWholeLinesLimit bytes at most),
    // expanded into `output` with their line ends.
    void expandLines(std::string_view lines, TextOutput& output);

private:
    class Writer;
    template <bool kOneLine>
    void expand(std::string_view text, TextOutput& output);
    std::string_view byRows(std::string_view line);

    const FieldValues& values_;
    // The values again, each in a fixed-size block, so that copying one
    // costs no call; a longer value is copied as it stands.
    static constexpr std::size_t kFieldBlock = 32;
    struct Field {
        std::array<char, kFieldBlock> bytes;
        std::size_t size;
    };
    std::array<Field, kPlaceholderTable.size()> fields_{};
    // Whether a replacement can form a placeholder with the text around it
    // (a value holding an at sign, or a piece of a placeholder). Then every
    // line takes the row-by-row rule.
    bool valuesFormPlaceholders_ = false;
    std::string scratch_;  // a line expanded by the rule; reused, so no line allocates
};

}  // namespace kestrin
