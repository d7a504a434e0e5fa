// What the POSIX platform reads of the host to form names and to decide that
// a file may be replaced: shared with the tools beside kestrin that must
// decide as a run does without opening or changing anything. POSIX builds
// only.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <utility>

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

// A descriptor closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    ~Descriptor();
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// How TOMCAT.BBS at a host path would be written, decided before anything is
// created: every refusal is found here, so that a run fails before its work
// and kestrin-inspect predicts the run by calling this. It holds the
// directory open, so that the run works in the directory it looked at.
struct OutputPlan {
    OsError error;            // why it cannot be written; the rest is then unset
    bool ledNowhere = false;  // the directory or the file is missing: the DOS rules may look further
    Descriptor directory;     // the directory it is in (O_PATH)
    std::string base;         // its name in that directory
    bool inPlace = false;     // the file is written in place: it may be written, not replaced
    // The entry found, to tell at the end whether it is still the same.
    bool entryExists = false;
    bool link = false;  // the entry is a symbolic link
    dev_t entryDevice = 0;
    ino_t entryNumber = 0;
    // The file it leads to (through a link too), whose access the new one keeps.
    bool fileExists = false;
    mode_t mode = 0;  // permission bits
    uid_t owner = 0;
    gid_t group = 0;
    uid_t user = 0;  // this process's effective user
};

// posix_output.cpp: the plan for `hostPath`. Without `mayCreate`, a missing
// file sets `ledNowhere` instead. Refused: a directory or other non-regular
// file, a file this user may not write, the same file as one of `inputs`, an
// append-only file or directory, a name too long for the temporary beside
// it, a link that cannot be replaced, and, to be written in place, a file
// with more than one link.
OutputPlan planOutput(const std::string& hostPath, bool mayCreate, std::span<const FileRef* const> inputs);

}  // namespace kestrin::platform::posix
