// The whole run, from the version line to the exit code.
#pragma once

#include <span>
#include <string>

#include "platform/os.hpp"

namespace kestrin {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int run(std::span<const char* const> arguments, platform::Os& os);

}  // namespace kestrin
