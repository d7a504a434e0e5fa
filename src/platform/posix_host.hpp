// What the POSIX platform reads of the host to form names and to decide that
// a file may be replaced: shared with the tools beside kestrin that must
// decide as a run does without opening or changing anything. POSIX builds
// only.
#pragma once

#include <sys/types.h>

#include <string>

#include "names/dos_names.hpp"
#include "platform/os.hpp"

namespace kestrin::platform::posix {

// An errno value as the Os interface reports it (posix_os.cpp).
OsError errorOf(int code);

// posix_os.cpp: the drive table of the KESTRIN_DRIVE_ variables in the
// environment as it is now.
names::DriveTable environmentDrives();
// posix_os.cpp: the current directory, or empty when it is unknown (removed,
// unreachable): it then lies on no drive.
std::string currentDirectory();

// posix_os.cpp: where `name` leads by the rules the opens follow, found
// without opening or creating anything.
names::Resolution resolveName(const std::string& name, names::Purpose purpose);

// posix_os.cpp: the failed open of a name that leads to no file for a
// reason of its own (a drive not mapped, a name that matches twice, ...).
Opened nameProblem(const names::Resolution& resolution);

// posix_replace.cpp: whether `target` may be replaced, decided as if it were
// opened for writing: a dangling link, missing where `mayCreate`, or a
// regular file this user may write. `exists` and `mode` (its permission
// bits) tell of an existing file; `ledNowhere` that the name leads to no
// file. Allocates nothing.
OsError checkTarget(const char* target, bool mayCreate, bool& exists, mode_t& mode, bool& ledNowhere);

}  // namespace kestrin::platform::posix
