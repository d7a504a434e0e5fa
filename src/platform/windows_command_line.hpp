// Where the program's name ends in a Windows command line.
#pragma once

#include <string_view>

namespace kestrin::platform {

// The text after the program's name, its separating blank or tab included.
// The name is the one the system started: in double quotes up to the
// closing quote, else up to the first blank or tab.
std::wstring_view afterProgramName(std::wstring_view commandLine);

}  // namespace kestrin::platform
