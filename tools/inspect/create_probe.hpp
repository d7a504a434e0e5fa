// Whether a file could be created or emptied for writing, found out without
// creating, emptying or touching anything.
#pragma once

#include <string>

#include "platform/os.hpp"

namespace kestrin::inspect {

// The error that creating `name` for writing would give; none when it would work.
platform::OsError probeCreate(const std::string& name);

}  // namespace kestrin::inspect
