// Replacing TOMCAT.BBS as a whole. The new file is an unnamed file in the
// same directory (O_TMPFILE), linked in under a unique name only to be
// renamed over TOMCAT.BBS; where the file system cannot create unnamed files,
// a uniquely named temporary takes its place and every failure removes it.
// Leaving TOMCAT.BBS empty takes no memory beyond the Replacement's own
// unless it fails (its error's text is then formed).
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix_parts.hpp"

namespace kestrin::platform::posix {
namespace {

// Room for the temporary's name beyond the target's: a dot, the process id
// and the tag.
constexpr std::size_t kTagRoom = 40;

template <class Call>
int retried(Call call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// Closes and removes whatever of the new file exists; errno is kept for the caller.
void discard(Replacement& file) {
    const int saved = errno;
    if (file.handle >= 0) ::close(file.handle);
    file.handle = kNoHandle;
    if (!file.temporary.empty()) retried([&] { return ::unlink(file.temporary.c_str()); });
    file.temporary.clear();  // keeps its room for the next name
    errno = saved;
}

// Beside the target: a dot, its name and a tag no other run uses (the process
// id, and a count and the clock for runs on other hosts sharing the
// directory; O_EXCL and linkat refuse a name that exists anyway).
bool makeTempName(Replacement& file) {
    static unsigned serial = 0;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned tag = static_cast<unsigned>(now.tv_nsec) ^ (++serial * 0x9E3779B9u);
    const char* target = file.target.c_str();
    const char* slash = std::strrchr(target, '/');
    const int directoryLength = slash == nullptr ? 0 : static_cast<int>(slash + 1 - target);
    char name[PATH_MAX];
    const int n = std::snprintf(name, sizeof name, "%.*s.%s.%ld-%08x", directoryLength, target,
                                target + directoryLength, static_cast<long>(::getpid()), tag);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof name) return false;
    file.temporary.assign(name, static_cast<std::size_t>(n));  // within the room reserved
    return true;
}

// The target's directory as a name to open: up to its last slash, or ".".
bool directoryOf(const std::string& target, char (&directory)[PATH_MAX]) {
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos) {
        std::strcpy(directory, ".");
        return true;
    }
    if (slash + 1 >= sizeof directory) return false;
    std::memcpy(directory, target.data(), slash + 1);
    directory[slash + 1] = '\0';
    return true;
}

// An unnamed file can only be linked in through /proc (a chroot may lack it).
bool canLinkUnnamed() {
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

bool unnamedUnsupported(int code) { return code == EOPNOTSUPP || code == EISDIR || code == EINVAL; }

// The new file for `file.target`, after the checks.
OsError create(Replacement& file, bool mayCreate, bool& ledNowhere) {
    bool exists = false;
    mode_t mode = 0;
    char directory[PATH_MAX];
    if (OsError error = checkTarget(file.target.c_str(), mayCreate, exists, mode, ledNowhere)) return error;
    if (!directoryOf(file.target, directory)) return errorOf(ENAMETOOLONG);
    int fd = -1;
    if (canLinkUnnamed()) {
        fd = retried([&] { return ::open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
        if (fd < 0 && !unnamedUnsupported(errno)) return lastError();
    }
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        if (!makeTempName(file)) {
            file.temporary.clear();
            return errorOf(ENAMETOOLONG);
        }
        fd = retried(
            [&] { return ::open(file.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666); });
        if (fd < 0) {
            file.temporary.clear();
            if (errno != EEXIST) return lastError();
        }
    }
    if (fd < 0) return lastError();
    file.handle = fd;
    if (exists && retried([&] { return ::fchmod(fd, mode); }) != 0) {
        const OsError error = lastError();
        discard(file);
        return error;
    }
    return {};
}

// Link (an unnamed file), close, rename over the target. A failed close
// means data may be lost, unless nothing was written (`emptyFile`).
OsError commit(Replacement& file, bool emptyFile) {
    if (file.temporary.empty()) {
        char procPath[40];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", file.handle);
        int linked = -1;
        for (int attempt = 0; attempt < 100 && linked != 0; ++attempt) {
            if (!makeTempName(file)) {
                errno = ENAMETOOLONG;
                break;
            }
            linked = retried(
                [&] { return ::linkat(AT_FDCWD, procPath, AT_FDCWD, file.temporary.c_str(), AT_SYMLINK_FOLLOW); });
            if (linked != 0) file.temporary.clear();
            if (linked != 0 && errno != EEXIST) break;
        }
        if (linked != 0) {
            const OsError error = lastError();
            discard(file);
            return error;
        }
    }
    const int closed = ::close(file.handle);
    const int closeError = errno;
    file.handle = kNoHandle;
    // Linux releases the descriptor even when close is interrupted.
    if (closed != 0 && closeError != EINTR && !emptyFile) {
        discard(file);
        return errorOf(closeError);
    }
    if (retried([&] { return ::renameat(AT_FDCWD, file.temporary.c_str(), AT_FDCWD, file.target.c_str()); }) != 0) {
        const OsError error = lastError();
        discard(file);
        return error;
    }
    file.temporary.clear();
    return {};
}

}  // namespace

OsError checkTarget(const char* target, bool mayCreate, bool& exists, mode_t& mode, bool& ledNowhere) {
    struct stat st {};
    if (::stat(target, &st) != 0) {
        const OsError error = lastError();
        if (error.code == ENOTDIR || error.code == ENAMETOOLONG) ledNowhere = true;
        if (error.code != ENOENT) return error;
        // A dangling link is there to be replaced, whatever it points to.
        if (!mayCreate && (::lstat(target, &st) != 0 || !S_ISLNK(st.st_mode))) {
            ledNowhere = true;
            return error;
        }
        exists = false;
        return {};
    }
    if (S_ISDIR(st.st_mode)) return errorOf(EISDIR);
    if (!S_ISREG(st.st_mode)) return notRegular();
    if (retried([&] { return ::faccessat(AT_FDCWD, target, W_OK, AT_EACCESS); }) != 0) return lastError();
    exists = true;
    mode = st.st_mode & 0777;
    return {};
}

OsError createReplacement(Replacement& file, const std::string& hostPath, bool mayCreate, bool& ledNowhere) {
    ledNowhere = false;
    if (hostPath.find('\0') != std::string::npos) return errorOf(ENOENT);
    if (hostPath.size() >= PATH_MAX) {
        ledNowhere = true;  // the DOS rules may find it by a shorter name
        return errorOf(ENAMETOOLONG);
    }
    file.target = hostPath;
    file.temporary.reserve(hostPath.size() + kTagRoom);
    return create(file, mayCreate, ledNowhere);
}

OsError commitReplacement(Replacement& file) {
    if (file.handle < 0) return errorOf(EBADF);
    if (OsError stop = stopRequest()) {
        discard(file);
        return stop;
    }
    return commit(file, false);
}

OsError commitEmpty(Replacement& file) {
    discard(file);
    bool ledNowhere = false;
    if (OsError error = create(file, true, ledNowhere)) return error;
    return commit(file, true);
}

void abandonReplacement(Replacement& file) { discard(file); }

Result<bool> sameFile(Handle h, const std::string& hostPath) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(h, &opened) != 0) return {false, lastError()};
    if (hostPath.find('\0') != std::string::npos) return {false, {}};
    if (::stat(hostPath.c_str(), &named) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {false, {}};
        return {false, lastError()};
    }
    return {opened.st_dev == named.st_dev && opened.st_ino == named.st_ino, {}};
}

}  // namespace kestrin::platform::posix
