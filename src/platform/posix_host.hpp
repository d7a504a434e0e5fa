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

// What checkTarget found of a file to be replaced.
struct Target {
    bool exists = false;  // a regular file, through a link too
    mode_t mode = 0;      // its permission bits
    gid_t group = 0;
    bool link = false;     // the name is a symbolic link
    bool inPlace = false;  // a sticky directory keeps it from being replaced: written in place
    bool ledNowhere = false;
};

// posix_replace.cpp: whether `target` may be replaced (a link, dangling or a
// loop; a new name where `mayCreate`; a regular file this user may write), as
// a run decides before creating anything. Allocates nothing.
OsError checkTarget(const char* target, bool mayCreate, Target& found);
// Whether a directory that refused the new file with `code` leaves the old
// one `found` to be written in place instead.
bool mayWriteInPlace(const Target& found, int code);

}  // namespace kestrin::platform::posix
