// What the program was started with: the command-line text after its name,
// which the master file name is taken from, and the directory it runs in.
#pragma once

#include <span>
#include <string>

namespace kestrin::platform {

// On POSIX the arguments after the program's name joined with single blanks;
// on Windows the text as written (`arguments` unused), in the OEM code page.
std::string commandTail(std::span<const char* const> arguments);

// The directory the program runs in, as a name of this host for messages;
// empty when it cannot be told (removed, unreachable, out of memory).
std::string currentDirectory();

}  // namespace kestrin::platform
