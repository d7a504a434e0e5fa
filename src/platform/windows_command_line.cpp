/*
 * Cuts the program's name off, returning a view into the caller's text, which must outlive it.
 */
#include "platform/windows_command_line.hpp"

namespace kestrin::platform {

std::wstring_view afterProgramName(std::wstring_view commandLine) {
    const std::size_t end =
        !commandLine.empty() && commandLine[0] == L'"' ? commandLine.find(L'"', 1) : commandLine.find_first_of(L" \t");
    // A name with nothing after it, or an unclosed quote, leaves no tail.
    if (end == std::wstring_view::npos) return {};
    return commandLine.substr(commandLine[end] == L'"' ? end + 1 : end);
}

}  // namespace kestrin::platform
