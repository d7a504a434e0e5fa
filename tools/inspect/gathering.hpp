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

// Everything the report shows, for the master file named by `masterWords`
// as kestrin names it from its command line (none: the run up to it).
Report inspect(platform::Os& host, std::span<const char* const> masterWords);

struct PreviewEnd {
    int exitCode = 0;
    std::string diagnostic;                         // the run's stderr line, without its line feed
    std::optional<std::string> standardOutputRead;  // as Report's: then nothing was sent
};

// A run whose TOMCAT.BBS bytes go to `sink` instead of the file; a first run
// that only counts them makes sure that a run that stops sends nothing.
PreviewEnd preview(platform::Os& host, std::span<const char* const> masterWords,
                   std::function<void(std::string_view)> sink);

}  // namespace kestrin::inspect
