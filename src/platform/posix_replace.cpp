// Replacing TOMCAT.BBS as a whole. The new file is an unnamed file in the
// same directory (O_TMPFILE), linked in under a unique name only to be
// renamed over TOMCAT.BBS, so that a killed run leaves nothing behind. Where
// the file system cannot create unnamed files, a uniquely named temporary
// takes its place and every failure removes it.
//
// Nothing here allocates: TOMCAT.BBS must still be left empty when memory
// has run out.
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

// A replacement being written. A run has at most two at a time: its own and
// the empty one that may take its place.
struct Pending {
    int fd = -1;
    bool named = false;   // a named temporary from the start
    bool linked = false;  // an unnamed file that got its temporary name
    char target[PATH_MAX];
    char temp[PATH_MAX];
};
Pending pending[8];

template <class Call>
int retried(Call call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

Pending* slotOf(int fd) {
    for (Pending& p : pending)
        if (p.fd == fd && fd >= 0) return &p;
    return nullptr;
}

Pending* freeSlot() {
    for (Pending& p : pending)
        if (p.fd < 0 && p.target[0] == '\0') return &p;
    return nullptr;
}

void release(Pending& p) {
    p.fd = -1;
    p.named = p.linked = false;
    p.target[0] = p.temp[0] = '\0';
}

// Closes and removes whatever of the new file exists; errno is kept for the caller.
void discard(Pending& p) {
    const int saved = errno;
    if (p.fd >= 0) ::close(p.fd);
    if (p.named || p.linked) retried([&] { return ::unlink(p.temp); });
    release(p);
    errno = saved;
}

// Beside the target: its directory, a dot, its name and a tag no other run
// uses (the process id, and a count and the clock for runs on other hosts
// sharing the directory; O_EXCL and linkat refuse a name that exists anyway).
bool makeTempName(Pending& p) {
    static unsigned serial = 0;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned tag = static_cast<unsigned>(now.tv_nsec) ^ (++serial * 0x9E3779B9u);
    const char* slash = std::strrchr(p.target, '/');
    const int directoryLength = slash == nullptr ? 0 : static_cast<int>(slash + 1 - p.target);
    const int n = std::snprintf(p.temp, sizeof p.temp, "%.*s.%s.%ld-%08x", directoryLength, p.target,
                                p.target + directoryLength, static_cast<long>(::getpid()), tag);
    return n > 0 && static_cast<std::size_t>(n) < sizeof p.temp;
}

// The target's directory as a name to open: up to its last slash, or ".".
bool directoryOf(const char* target, char (&directory)[PATH_MAX]) {
    const char* slash = std::strrchr(target, '/');
    if (slash == nullptr) {
        std::strcpy(directory, ".");
        return true;
    }
    const std::size_t length = static_cast<std::size_t>(slash + 1 - target);
    if (length >= sizeof directory) return false;
    std::memcpy(directory, target, length);
    directory[length] = '\0';
    return true;
}

// An unnamed file can only be linked in through /proc (a chroot may lack it).
bool canLinkUnnamed() {
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

bool unnamedUnsupported(int code) { return code == EOPNOTSUPP || code == EISDIR || code == EINVAL; }

Result<Handle> create(const std::string& name, bool mayCreate, bool& ledNowhere) {
    if (name.find('\0') != std::string::npos) return {kNoHandle, errorOf(ENOENT)};
    if (name.size() >= PATH_MAX) return {kNoHandle, errorOf(ENAMETOOLONG)};
    Pending* p = freeSlot();
    if (p == nullptr) return {kNoHandle, errorOf(EMFILE)};
    std::memcpy(p->target, name.c_str(), name.size() + 1);

    bool exists = false;
    mode_t mode = 0;
    char directory[PATH_MAX];
    OsError error = checkTarget(p->target, mayCreate, exists, mode, ledNowhere);
    if (!error && !directoryOf(p->target, directory)) error = errorOf(ENAMETOOLONG);
    if (error) {
        release(*p);
        return {kNoHandle, error};
    }
    int fd = -1;
    if (canLinkUnnamed()) {
        fd = retried([&] { return ::open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
        if (fd < 0 && !unnamedUnsupported(errno)) {
            error = lastError();
            release(*p);
            return {kNoHandle, error};
        }
    }
    if (fd < 0) {
        p->named = true;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            if (!makeTempName(*p)) {
                errno = ENAMETOOLONG;
                break;
            }
            fd = retried([&] { return ::open(p->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666); });
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            error = lastError();
            release(*p);
            return {kNoHandle, error};
        }
    }
    p->fd = fd;
    if (exists && retried([&] { return ::fchmod(fd, mode); }) != 0) {
        error = lastError();
        discard(*p);
        return {kNoHandle, error};
    }
    return {fd, {}};
}

// Link (an unnamed file), close, rename over the target. A failed close
// means data may be lost, unless nothing was written (`emptyFile`).
OsError commit(Pending& p, bool emptyFile) {
    if (!p.named) {
        char procPath[40];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", p.fd);
        int linked = -1;
        for (int attempt = 0; attempt < 100 && linked != 0; ++attempt) {
            if (!makeTempName(p)) {
                errno = ENAMETOOLONG;
                break;
            }
            linked = retried([&] { return ::linkat(AT_FDCWD, procPath, AT_FDCWD, p.temp, AT_SYMLINK_FOLLOW); });
            if (linked != 0 && errno != EEXIST) break;
        }
        if (linked != 0) {
            const OsError error = lastError();
            discard(p);
            return error;
        }
        p.linked = true;
    }
    const int closed = ::close(p.fd);
    const int closeError = errno;
    p.fd = -1;
    // Linux releases the descriptor even when close is interrupted.
    if (closed != 0 && closeError != EINTR && !emptyFile) {
        discard(p);
        return errorOf(closeError);
    }
    if (retried([&] { return ::renameat(AT_FDCWD, p.temp, AT_FDCWD, p.target); }) != 0) {
        const OsError error = lastError();
        discard(p);
        return error;
    }
    release(p);
    return {};
}

}  // namespace

OsError checkTarget(const char* target, bool mayCreate, bool& exists, mode_t& mode, bool& ledNowhere) {
    struct stat st {};
    if (::stat(target, &st) != 0) {
        const OsError error = lastError();
        if (error.code == ENOTDIR) ledNowhere = true;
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

Result<Handle> createReplacement(const std::string& hostPath, bool mayCreate, bool& ledNowhere) {
    ledNowhere = false;
    if (OsError stop = stopRequest()) return {kNoHandle, stop};
    return create(hostPath, mayCreate, ledNowhere);
}

OsError commitReplacement(Handle h) {
    Pending* p = slotOf(h);
    if (p == nullptr) return errorOf(EBADF);
    if (OsError stop = stopRequest()) {
        discard(*p);
        return stop;
    }
    return commit(*p, false);
}

void abandonReplacement(Handle h) {
    if (Pending* p = slotOf(h)) discard(*p);
}

OsError leaveEmpty(const std::string& hostPath) {
    bool ledNowhere = false;
    const auto created = create(hostPath, true, ledNowhere);
    if (!created.ok()) return created.error;
    return commit(*slotOf(created.value), true);
}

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
