#include "app/copy_loop.hpp"

#include <string_view>

#include "app/expand.hpp"
#include "failure/stops.hpp"

namespace kestrin {

void copyMaster(TextInput& master, TextOutput& output, const FieldValues& values) {
    const FileRef& masterRef = master.where();
    const FileRef& outputRef = output.where();
    const Expander expander(values);
    Expander::Plan plan;
    while (!inStage("end-of-file test", masterRef, [&] { return master.atEnd(); })) {
        // Runs of ordinary CR LF lines go through whole; the result is the
        // same as line by line. Taking them never fails.
        if (const std::string_view lines = master.readWholeLines(Expander::kWholeLinesLimit); !lines.empty()) {
            // Writing fails by the silent stop; the expansion it interleaves
            // runs with none armed.
            inStage("template expansion", masterRef,
                    [&] { underSilentStop<Traps::failures>(outputRef, [&] { expander.expandLines(lines, output); }); });
            continue;
        }
        const std::string_view line = underSilentStop(masterRef, [&] { return master.readLine(); });
        inStage("template expansion", masterRef, [&] { expander.plan(line, plan); });
        underSilentStop(outputRef, [&] {
            expander.emit(line, plan, [&](std::string_view piece) { output.write(piece); });
            output.endLine();
        });
    }
    inStage("closing files", masterRef, [&] { master.close(); });
}

}  // namespace kestrin
