// The whole run, from the version line to the exit code.
#pragma once

#include <string>
#include <string_view>

#include "platform/os.hpp"

namespace kestrin {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The master file name from the command-line text after the program's
// name: leading blanks skipped, a to z upper-cased.
std::string masterFileName(std::string_view commandTail);

// The run for a command tail already taken.
int run(std::string_view commandTail, platform::Os& os);
// The process's run: the platform's command tail is taken inside the run,
// so that exhausted memory there gets the failure report too.
int run(int argc, const char* const* argv, platform::Os& os);

}  // namespace kestrin
