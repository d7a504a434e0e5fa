// What the host makes of a name, decided by the platform's own rules without
// opening, creating or changing anything.
#pragma once

#include <span>
#include <string>

#include "platform/os.hpp"

namespace kestrin::inspect {

// What creating TOMCAT.BBS at `name` would give, by the run's own plan: its
// host path and error, with no handle, and whether it would be written in
// place (its directory not letting this user replace it).
struct OutputProbe {
    platform::Opened opened;
    bool inPlace = false;
};
OutputProbe probeCreate(const std::string& name, std::span<const FileRef* const> inputs);

// For a name that led to no file for a reason of its own, the warning kind:
// "unmapped-drive" or "ambiguous-name"; empty for any other reason.
std::string nameProblemKind(const std::string& name, bool create);

// For a name rooted at \ that no drive folder holds, which is looked for
// below the host's root: why, as the run's stderr line says it; else empty.
std::string hostRootNote(const std::string& name);

// Whether the open file `h` is the one standard output writes to.
bool isStandardOutput(platform::Handle h);

}  // namespace kestrin::inspect
