// The command-line text after the program's name, which the master file
// name is taken from.
#pragma once

#include <span>
#include <string>

namespace kestrin::platform {

// POSIX hands a program only its argument vector, so there the arguments
// after the program's name are joined with single blanks. Windows keeps the
// text as the caller wrote it, blanks and quotes included, and `arguments`
// go unused; it comes in the OEM code page, the one file names are given in.
std::string commandTail(std::span<const char* const> arguments);

}  // namespace kestrin::platform
