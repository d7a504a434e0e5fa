#include "platform/windows_command_line.hpp"

namespace kestrin::platform {

std::wstring_view afterProgramName(std::wstring_view commandLine) {
    bool quoted = false;
    std::size_t i = 0;
    for (; i < commandLine.size(); ++i) {
        const wchar_t c = commandLine[i];
        if (c == L'"')
            quoted = !quoted;
        else if (!quoted && (c == L' ' || c == L'\t'))
            break;
    }
    return commandLine.substr(i);
}

}  // namespace kestrin::platform
