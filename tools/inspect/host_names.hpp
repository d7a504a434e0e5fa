// What the host makes of a name, found by the platform's own rules without
// opening, creating or changing anything.
#pragma once

#include <string>

#include "names/dos_names.hpp"
#include "platform/os.hpp"

namespace kestrin::inspect {

// What replacing `name` by a new file would give: its host path and error,
// with no handle.
platform::Opened probeCreate(const std::string& name);

// Whether the open file `h` is the one standard output writes to.
bool isStandardOutput(platform::Handle h);

// Where `name` leads, and why not when it leads nowhere.
names::Resolution resolveName(const std::string& name, names::Purpose purpose);

}  // namespace kestrin::inspect
