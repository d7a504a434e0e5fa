// The whole run, from the version line to the exit code.
#pragma once

#include <span>
#include <string_view>

#include "failure/failure.hpp"
#include "platform/os.hpp"

namespace kestrin {

// Each returns kExitNormal, kExitUsage or kExitFailure; every failure is
// caught here and nowhere else.

// The run for a command tail already taken (the text after the program's
// name).
int run(std::string_view commandTail, platform::Os& os);

// The process's run, given the arguments after the program's name: the
// platform's command tail is taken inside the run, so that exhausted memory
// there gets the failure report too.
int run(std::span<const char* const> arguments, platform::Os& os);

}  // namespace kestrin
