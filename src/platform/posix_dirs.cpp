#include "platform/posix_dirs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_parts.hpp"

namespace kestrin::platform {
namespace {

bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Closed however the listing ends, an exhausted memory included.
struct ClosedAtEnd {
    int fd;
    ~ClosedAtEnd() { ::close(fd); }
};

}  // namespace

names::EntryKind PosixDirectories::kind(const std::string& hostPath) {
    struct stat st {};
    if (holdsNul(hostPath) || ::stat(hostPath.c_str(), &st) != 0) return names::EntryKind::missing;
    return S_ISDIR(st.st_mode) ? names::EntryKind::directory : names::EntryKind::other;
}

int PosixDirectories::list(const std::string& hostDirectory, std::vector<names::Entry>& entries) {
    if (holdsNul(hostDirectory)) return ENOENT;
    const int fd = ::open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    const ClosedAtEnd closed{fd};
    // A BBS directory is a few dozen names: a small block, close to the
    // stack already in use, seldom takes a second read.
    alignas(dirent64) char block[2048];
    // A listing cut short by an error would hide a match, or an ambiguity.
    return posix::forEachEntry(fd, block, [&](const dirent64& entry) {
        const char* name = entry.d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return true;
        bool directory = entry.d_type == DT_DIR;
        // Links and file systems that do not tell the type are asked.
        if (entry.d_type == DT_UNKNOWN || entry.d_type == DT_LNK) {
            struct stat st {};
            directory = ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({name, directory});
        return true;
    });
}

}  // namespace kestrin::platform
