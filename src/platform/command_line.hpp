// What the program was started with: the command-line text after its name,
// which the master file name is taken from, and the directory it runs in.
#pragma once

#include <span>
#include <string>

namespace kestrin::platform {

// POSIX hands a program only its argument vector, so there the arguments
// after the program's name are joined with single blanks. Windows keeps the
// text as the caller wrote it, blanks and quotes included, and `arguments`
// go unused; it comes in the OEM code page, the one file names are given in.
std::string commandTail(std::span<const char* const> arguments);

// The directory the program runs in, as a name of this host for messages;
// empty when it cannot be told (removed, unreachable, out of memory).
std::string currentDirectory();

}  // namespace kestrin::platform
