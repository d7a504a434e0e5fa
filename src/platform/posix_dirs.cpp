#include "platform/posix_dirs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace kestrin::platform {
namespace {

bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Closed however the listing ends, an exhausted memory included.
struct CloseDirectory {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

names::EntryKind PosixDirectories::kind(const std::string& hostPath) {
    struct stat st {};
    if (holdsNul(hostPath) || ::stat(hostPath.c_str(), &st) != 0) return names::EntryKind::missing;
    return S_ISDIR(st.st_mode) ? names::EntryKind::directory : names::EntryKind::other;
}

int PosixDirectories::list(const std::string& hostDirectory, std::vector<names::Entry>& entries) {
    if (holdsNul(hostDirectory)) return ENOENT;
    const std::unique_ptr<DIR, CloseDirectory> dir(::opendir(hostDirectory.c_str()));
    if (!dir) return errno;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        bool directory = entry->d_type == DT_DIR;
        // Links and file systems that do not tell the type are asked.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st {};
            directory = ::fstatat(::dirfd(dir.get()), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({name, directory});
    }
    // A listing cut short by an error would hide a match, or an ambiguity.
    return errno;
}

}  // namespace kestrin::platform
