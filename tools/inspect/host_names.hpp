// What the host makes of a name, found out without opening, creating or
// changing anything: the same rules as the platform's opens.
#pragma once

#include <string>

#include "names/dos_names.hpp"
#include "platform/os.hpp"

namespace kestrin::inspect {

// What replacing `name` by a new file would give (its host path and error);
// the handle is left out.
platform::Opened probeCreate(const std::string& name);

// Where `name` leads, and why not when it leads nowhere.
names::Resolution resolveName(const std::string& name, names::Purpose purpose);

}  // namespace kestrin::inspect
