#include "host_names.hpp"
#include "platform/windows_host.hpp"

namespace kestrin::inspect {

// A file that may be written may be replaced here: none is written in place.
OutputProbe probeCreate(const std::string& name, std::span<const FileRef* const>) {
    return {platform::windows::checkReplaceable(name), false};
}

// Names here are the system's own: none leads nowhere for a reason of its own.
std::string nameProblemKind(const std::string&, bool) { return {}; }

// A leading \ is the current drive's root, as the system has it.
std::string hostRootNote(const std::string&) { return {}; }

bool isStandardOutput(platform::Handle h) { return platform::windows::isStandardOutput(h); }

}  // namespace kestrin::inspect
