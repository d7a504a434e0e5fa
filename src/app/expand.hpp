// Template expansion: the first occurrence of each placeholder in a line is
// replaced by its field value, rows in table order.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// Changes `line` in place, row after row, each row searching the line as
// the earlier rows left it. Failure(illegalFunctionCall) when the line would
// grow past the text limit.
void expandPlaceholders(std::string& line, const FieldValues& values);

// The same expansion without building the line: the copy loop finds the
// replacements once and writes the pieces straight out.
class Expander {
public:
    explicit Expander(const FieldValues& values);

    struct Replacement {
        std::size_t at;   // position in the master line, from 0
        std::size_t row;  // index into kPlaceholderTable
    };

    // What one line becomes. Reused from line to line, so the copy loop
    // allocates nothing once it has warmed up.
    struct Plan {
        std::array<Replacement, kPlaceholderTable.size()> replacements{};  // by position
        std::size_t count = 0;
        bool rebuilt = false;  // `line` holds the whole result
        std::string line;
        std::vector<Replacement> found;  // scratch: every placeholder in the line
    };

    // Failure(illegalFunctionCall) when the line would grow past the text limit.
    void plan(std::string_view line, Plan& plan) const;

    // Lines of a run this long or shorter can reach the text limit neither as
    // read nor as expanded.
    static constexpr std::size_t kWholeLinesLimit = kTextLimit - kMaxExpansionGrowth;

    // Whole master lines, as TextInput::readWholeLines hands them out (each
    // ends with CR LF and holds no other CR or LF), expanded straight into
    // `output` with their line ends: the same as planning, emitting and
    // ending them one by one.
    void expandLines(std::string_view lines, TextOutput& output) const;

    // Hands the expanded line to `sink` in pieces, left to right.
    template <class Sink>
    void emit(std::string_view line, const Plan& plan, Sink&& sink) const {
        if (plan.rebuilt) {
            sink(std::string_view(plan.line));
            return;
        }
        std::size_t from = 0;
        for (std::size_t i = 0; i < plan.count; ++i) {
            const auto& r = plan.replacements[i];
            const auto& row = kPlaceholderTable[r.row];
            if (r.at > from) sink(line.substr(from, r.at - from));
            sink(std::string_view(values_.*row.value));
            from = r.at + row.token.size();
        }
        if (from < line.size()) sink(line.substr(from));
    }

private:
    void chooseOverlapping(Plan& plan) const;
    void checkLength(std::size_t length, const Plan& plan) const;

    const FieldValues& values_;
    // The values again, each in a fixed-size block, so that copying one
    // costs no call; a longer value is copied as it stands.
    static constexpr std::size_t kFieldBlock = 32;
    struct Field {
        std::array<char, kFieldBlock> bytes;
        std::size_t size;
    };
    std::array<Field, kPlaceholderTable.size()> fields_{};
    // A value holding an at sign can form new placeholders with the text
    // around it; such lines take the row-by-row path.
    bool valuesHoldAtSign_ = false;
};

}  // namespace kestrin
