// Forming the names the program gives to the file system. Every open goes
// through a name formed here; resolving it on the host is the platform's.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "failure/failure.hpp"

namespace kestrin::names {

// The directory text and then the file name, exactly as formed: no separator
// or anything else is inserted, removed or translated.
std::string concatenated(std::string_view directory, std::string_view fileName);

// The file `fileName` in `directory` (empty: the current directory), named
// by its short name; `directoryFrom` ("DOOR.SYS line 34") is for the note.
FileRef fileIn(std::string_view directory, std::string_view fileName, std::string_view directoryFrom = {});

// What a failed open adds about the directory text: that it lacks its
// separator, or its otherFormHint(); else nothing.
std::string directoryNote(std::string_view directory, std::string_view directoryFrom);
// Why a name on `drive`, a letter the host has not mapped to any disk, leads
// nowhere, and how the sysop maps it.
std::string unmappedDriveText(char drive);
// For a directory text that no drop file of the form read would hold (one
// that looks like a comment, or holds blanks): that hint, naming `file`, the
// file it came from; else nothing.
std::string otherFormHint(std::string_view directory, std::string_view file);
// Whether a directory text needs no separator added: it is empty, ends with
// one, or names a drive's current directory ("C:").
bool endsAsDirectory(std::string_view directory);

// The master file name from the command-line text after the program's
// name: leading blanks skipped, a to z upper-cased.
std::string masterFileName(std::string_view commandTail);

// What a command tail asks for: a run, or only the usage or version lines.
enum class Request { run, help, version };
// `--help` and `/?` ask for help, `--version` for the version, each as the
// whole name masterFileName() formed (so in any letter case) but for trailing
// blanks; any other name is a run.
Request requestOf(std::string_view masterName);

// Arguments joined with single blanks: the command tail where the host hands
// a program only its argument vector.
std::string joinArguments(std::span<const char* const> arguments);

}  // namespace kestrin::names
