// The run's copy loop without its stops: runs of whole CR LF lines are
// expanded straight into the output, every other line is planned and
// emitted alone. With `wholeLines` false every line is taken alone, as the
// loop did before runs of whole lines were taken.
#pragma once

#include <string_view>

#include "app/expand.hpp"
#include "io/text_file.hpp"

namespace kestrin::testing {

inline void copyLines(TextInput& master, TextOutput& output, const Expander& expander, bool wholeLines = true) {
    Expander::Plan plan;
    while (!master.atEnd()) {
        if (wholeLines) {
            if (const auto lines = master.readWholeLines(Expander::kWholeLinesLimit); !lines.empty()) {
                expander.expandLines(lines, output);
                continue;
            }
        }
        const auto line = master.readLine();
        expander.plan(line, plan);
        expander.emit(line, plan, [&](std::string_view piece) { output.write(piece); });
        output.endLine();
    }
}

}  // namespace kestrin::testing
