// Where the program's name ends in a Windows command line.
#pragma once

#include <string_view>

namespace kestrin::platform {

// The text after the program's name, its separating blank or tab included.
// The name ends at the first blank or tab outside double quotes, as the C
// runtime takes argv[0]; an unclosed quote runs to the end.
std::wstring_view afterProgramName(std::wstring_view commandLine);

}  // namespace kestrin::platform
