#include "app/copy_loop.hpp"

#include <string_view>

#include "app/expand.hpp"
#include "failure/stops.hpp"

namespace kestrin {

void copyMaster(TextInput& master, TextOutput& output, const FieldValues& values) {
    const FileRef& masterRef = master.where();
    const FileRef& outputRef = output.where();
    Expander expander(values);
    // Writing fails by the silent stop; the expansion it interleaves runs
    // with none armed, so running out of memory there gets the report.
    auto expandInto = [&](auto&& expand) {
        inStage("template expansion", masterRef, [&] { underSilentStop<Traps::failures>(outputRef, expand); });
    };
    while (!inStage("end-of-file test", masterRef, [&] { return master.atEnd(); })) {
        // Runs of ordinary CR LF lines go through whole; the result is the
        // same as line by line. Taking them never fails.
        if (const std::string_view lines = master.readWholeLines(Expander::kWholeLinesLimit); !lines.empty()) {
            expandInto([&] { expander.expandLines(lines, output); });
            continue;
        }
        const std::string_view line = underSilentStop(masterRef, [&] { return master.readLine(); });
        inStage("template expansion", masterRef, [&] { expander.checkLength(line); });
        expandInto([&] { expander.expandLine(line, output); });
    }
    inStage("closing files", masterRef, [&] { master.close(); });
}

}  // namespace kestrin
