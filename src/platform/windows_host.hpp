// What the Windows platform decides about a file, shared with the tools
// beside kestrin that must decide as a run does without changing anything.
// Windows builds only.
#pragma once

#include <string>

#include "platform/os.hpp"

namespace kestrin::platform::windows {

// Whether createReplacement(name) would pass its checks (the file may be
// written, or is missing from a directory that exists), creating nothing;
// the host path is the name itself, as for every open here.
Opened checkReplaceable(const std::string& name);

// Whether the name starts with a drive letter that no disk, subst or network
// drive holds.
bool driveUnmapped(const std::string& name);

// Whether the open file `h` is the file standard output writes to.
bool isStandardOutput(Handle h);

}  // namespace kestrin::platform::windows
