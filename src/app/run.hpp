// The whole run, from the version line to the exit code.
#pragma once

#include <span>

#include "failure/failure.hpp"
#include "platform/os.hpp"

namespace kestrin {

// The arguments after the program's name. Returns kExitNormal, kExitUsage or
// kExitFailure; every failure is caught here and nowhere else.
int run(std::span<const char* const> arguments, platform::Os& os);

}  // namespace kestrin
