/*
 * Copies the master to the output line by line, expanding placeholders and ending each line with
 * CR LF, whatever line end was read.
 */
#include "app/copy_loop.hpp"

#include <string_view>

#include "app/expand.hpp"
#include "failure/stops.hpp"

namespace kestrin {

void copyMaster(TextInput& master, TextOutput& output, const FieldValues& values) {
    const FileRef& masterRef = master.where();
    const FileRef& outputRef = output.where();
    Expander expander(values);
    while (!inStage("end-of-file test", masterRef, [&] { return master.atEnd(); })) {
        const std::string_view line = underSilentStop(masterRef, [&] { return master.readLine(); });
        const std::string_view expanded =
            inStage("template expansion", masterRef, [&] { return expander.expand(line); });
        // Only the writes run under outputRef; the other steps name the master.
        underSilentStop(outputRef, [&] {
            output.write(expanded);
            output.write("\r\n");
        });
    }
    // The output is left open for the caller.
    inStage("closing files", masterRef, [&] { master.close(); });
}

}  // namespace kestrin
