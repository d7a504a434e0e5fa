#include "host_names.hpp"
#include "platform/windows_host.hpp"

namespace kestrin::inspect {

// By the run's own plan; none is written in place here.
OutputProbe probeCreate(const std::string& name, std::span<const FileRef* const> inputs) {
    return {{platform::kNoHandle, platform::windows::planOutput(name, inputs).error, name}, false};
}

// Names here are the system's own: only a drive letter left unmapped leads
// nowhere for a reason of its own.
std::string nameProblemKind(const std::string& name, bool) {
    return platform::windows::driveUnmapped(name) ? "unmapped-drive" : std::string();
}

// A leading \ is the current drive's root, as the system has it.
std::string hostRootNote(const std::string&) { return {}; }

bool isStandardOutput(platform::Handle h) { return platform::windows::isStandardOutput(h); }

}  // namespace kestrin::inspect
