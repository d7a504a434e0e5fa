// Inspecting a BBS tree: kestrin's own readers, decoders and run, over a file
// system through which nothing can be written.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/os.hpp"
#include "report.hpp"

namespace kestrin::inspect {

// Everything the report shows for a run of kestrin given `commandTail`, the
// text after its name (empty: the run up to the master file).
Report inspect(platform::Os& host, std::string commandTail);

struct PreviewEnd {
    int exitCode = 0;
    std::string diagnostic;                         // the run's stderr line, without its line feed
    std::optional<std::string> standardOutputRead;  // as Report's: then nothing was sent
};

// A run whose TOMCAT.BBS bytes go to `sink` instead of the file; a first run
// that only counts them makes sure that a run that stops sends nothing.
PreviewEnd preview(platform::Os& host, std::string_view commandTail, std::function<void(std::string_view)> sink);

}  // namespace kestrin::inspect
