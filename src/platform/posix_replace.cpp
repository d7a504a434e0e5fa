// Replacing TOMCAT.BBS as a whole. The new file is an unnamed file in the
// same directory (O_TMPFILE), linked in under a unique name only to be
// renamed over TOMCAT.BBS; where the file system cannot create unnamed files,
// a uniquely named temporary takes its place and every failure removes it.
// Where TOMCAT.BBS may be written but its directory takes no new file in its
// place (not writable; sticky, and another owner), it is written in place.
//
// A run killed between the link and the rename leaves its temporary behind.
// A run holds an OFD lock on its new file from its creation to its close just
// before the rename; after its own rename, a run removes the temporaries for
// the same name that nobody holds that lock on and that were last written
// longer than kLeftoverAge ago. The age covers the moments without the lock
// (a named temporary's creation, the close before the rename) and file
// systems whose locks other hosts do not see.
//
// Leaving TOMCAT.BBS empty takes no memory beyond the Replacement's own
// unless it fails (its error's text is then formed).
#include <dirent.h>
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
constexpr time_t kLeftoverAge = 60 * 60;  // seconds

template <class Call>
int retried(Call call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

void closeIfOpen(Handle& h) {
    if (h >= 0) ::close(h);
    h = kNoHandle;
}

// Closes and removes whatever of the new file exists (the target itself when
// it is written in place stays); errno is kept for the caller.
void discard(Replacement& file) {
    const int saved = errno;
    closeIfOpen(file.handle);
    if (!file.temporary.empty()) retried([&] { return ::unlink(file.temporary.c_str()); });
    file.temporary.clear();  // keeps its room for the next name
    errno = saved;
}

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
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
    const char* base = baseName(target);
    char name[PATH_MAX];
    const int n = std::snprintf(name, sizeof name, "%.*s.%s.%ld-%08x", static_cast<int>(base - target), target, base,
                                static_cast<long>(::getpid()), tag);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof name) return false;
    file.temporary.assign(name, static_cast<std::size_t>(n));  // within the room reserved
    return true;
}

// Whether `name` is a temporary made for `base` by a run: a dot, the name, a
// dot, a process id, a dash and a tag of hexadecimal digits.
bool isTemporaryFor(const char* name, const char* base) {
    const std::size_t length = std::strlen(base);
    if (name[0] != '.' || std::strncmp(name + 1, base, length) != 0 || name[length + 1] != '.') return false;
    const char* p = name + length + 2;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digits || *p++ != '-' || *p == '\0') return false;
    for (; *p != '\0'; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
    return true;
}

// The target's directory as a name to open: up to its last slash, or ".".
bool directoryOf(const char* target, char (&directory)[PATH_MAX]) {
    const std::size_t length = static_cast<std::size_t>(baseName(target) - target);
    if (length == 0) {
        std::strcpy(directory, ".");
        return true;
    }
    if (length >= sizeof directory) return false;
    std::memcpy(directory, target, length);
    directory[length] = '\0';
    return true;
}

// Takes the lock that marks `fd`'s file as a live run's; false where another
// holds it or the file system keeps no locks.
bool lockFile(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Removes the temporaries for `target` that runs killed before their rename
// left behind (see the top of this file). Best effort: a failure leaves them.
void removeLeftovers(const char* target) {
    char directory[PATH_MAX];
    if (!directoryOf(target, directory)) return;
    const int dir = retried([&] { return ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (dir < 0) return;
    const char* base = baseName(target);
    const time_t now = ::time(nullptr);
    alignas(dirent64) char entries[4096];
    for (ssize_t n; (n = ::getdents64(dir, entries, sizeof entries)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            struct stat st {};
            if (!isTemporaryFor(entry->d_name, base) || ::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode) || now - st.st_mtime < kLeftoverAge)
                continue;
            const int fd = ::openat(dir, entry->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat locked {};
            // Still the file that was looked at, and still nobody's.
            if (lockFile(fd) && ::fstat(fd, &locked) == 0 && locked.st_ino == st.st_ino && locked.st_dev == st.st_dev)
                ::unlinkat(dir, entry->d_name, 0);
            ::close(fd);
        }
    }
    ::close(dir);
}

// An unnamed file can only be linked in through /proc (a chroot may lack it).
bool canLinkUnnamed() {
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

bool unnamedUnsupported(int code) { return code == EOPNOTSUPP || code == EISDIR || code == EINVAL; }

// The target opened for writing in place: never created, so that a sticky
// directory's protection of other users' files (fs.protected_regular) lets
// it be opened, and never through a link.
OsError openInPlace(Replacement& file) {
    const int fd =
        retried([&] { return ::open(file.target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) return lastError();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const OsError error = S_ISREG(st.st_mode) ? lastError() : notRegular();
        ::close(fd);
        return error;
    }
    ::fcntl(fd, F_SETFL, 0);
    file.handle = fd;
    file.inPlace = true;
    return {};
}

// The new file for `file.target`, after the checks.
OsError create(Replacement& file, bool mayCreate, bool& ledNowhere) {
    Target found;
    char directory[PATH_MAX];
    file.inPlace = false;
    const OsError checked = checkTarget(file.target.c_str(), mayCreate, found);
    ledNowhere = found.ledNowhere;
    if (checked) return checked;
    if (found.inPlace) return openInPlace(file);
    if (!directoryOf(file.target.c_str(), directory)) return errorOf(ENAMETOOLONG);
    int fd = -1;
    if (canLinkUnnamed()) {
        fd = retried([&] { return ::open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
        if (fd < 0 && mayWriteInPlace(found, errno)) return openInPlace(file);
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
            if (mayWriteInPlace(found, errno)) return openInPlace(file);
            if (errno != EEXIST) return lastError();
        }
    }
    if (fd < 0) return lastError();
    file.handle = fd;
    lockFile(fd);
    if (found.exists) {
        // The old file's group where this user may give it (a node user
        // in the BBS's group); silently not elsewhere.
        [[maybe_unused]] const int grouped = ::fchown(fd, static_cast<uid_t>(-1), found.group);
        if (retried([&] { return ::fchmod(fd, found.mode); }) != 0) {
            const OsError error = lastError();
            discard(file);
            return error;
        }
    }
    return {};
}

// Cuts the target to what was written into it and closes it.
OsError commitInPlace(Replacement& file) {
    const off_t written = ::lseek(file.handle, 0, SEEK_CUR);
    OsError error;
    if (written < 0 || retried([&] { return ::ftruncate(file.handle, written); }) != 0) error = lastError();
    if (::close(file.handle) != 0 && errno != EINTR && !error) error = lastError();
    file.handle = kNoHandle;
    return error;
}

// Link (an unnamed file), close, rename over the target. A failed close
// means data may be lost, unless nothing was written (`emptyFile`).
OsError commit(Replacement& file, bool emptyFile) {
    if (file.inPlace) return commitInPlace(file);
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
    removeLeftovers(file.target.c_str());
    return {};
}

}  // namespace

bool mayWriteInPlace(const Target& found, int code) {
    return found.exists && !found.link && (code == EACCES || code == EPERM);
}

OsError checkTarget(const char* target, bool mayCreate, Target& found) {
    found = {};
    struct stat st {};
    struct stat entry {};
    if (::stat(target, &st) != 0) {
        const OsError error = lastError();
        if (error.code == ENOTDIR || error.code == ENAMETOOLONG) found.ledNowhere = true;
        if (error.code != ENOENT && error.code != ELOOP) return error;
        // A dangling link, or a loop of links, is there to be replaced,
        // whatever it points to.
        if (::lstat(target, &entry) == 0 && S_ISLNK(entry.st_mode)) {
            found.link = true;
            return {};
        }
        if (error.code == ENOENT && mayCreate) return {};
        if (error.code == ENOENT) found.ledNowhere = true;
        return error;
    }
    if (S_ISDIR(st.st_mode)) return errorOf(EISDIR);
    if (!S_ISREG(st.st_mode)) return notRegular();
    if (retried([&] { return ::faccessat(AT_FDCWD, target, W_OK, AT_EACCESS); }) != 0) return lastError();
    found.exists = true;
    found.mode = st.st_mode & 0777;
    found.group = st.st_gid;
    const uid_t user = ::geteuid();
    if (st.st_uid == user || user == 0) return {};  // the owner, or root, may replace it anywhere
    // Another user's file: a sticky directory that is not this user's keeps
    // it from being replaced (renamed over), and so does a link to it.
    if (::lstat(target, &entry) != 0) return lastError();
    found.link = S_ISLNK(entry.st_mode);
    char directory[PATH_MAX];
    struct stat dir {};
    if (!found.link && directoryOf(target, directory) && ::stat(directory, &dir) == 0 && (dir.st_mode & S_ISVTX) &&
        dir.st_uid != user && entry.st_uid != user)
        found.inPlace = true;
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
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return {false, {}};
        return {false, lastError()};
    }
    return {opened.st_dev == named.st_dev && opened.st_ino == named.st_ino, {}};
}

}  // namespace kestrin::platform::posix
