// Writing TOMCAT.BBS. The new file is an unnamed file in the same directory
// (O_TMPFILE), linked in under a unique name only to be renamed over
// TOMCAT.BBS; where the file system cannot create unnamed files, a uniquely
// named temporary takes its place and every failure removes it. Every call
// after the plan works relative to the directory the plan opened, so that a
// directory re-pointed meanwhile changes nothing, and no name longer than the
// base is formed.
//
// Where TOMCAT.BBS may be written but its directory takes no new file in its
// place (not writable; sticky, and another owner), it is written in place,
// and only where that cannot change another file: one link only, none of the
// files the run reads. In-place writers hold an exclusive lock on it from
// the open to the close, waiting at most kLockWait for it, and empty it just
// before their first bytes: a kill leaves the previous caller's whole file,
// or part of this caller's text, never a mix.
//
// A run killed between the link and the rename leaves its temporary behind.
// A run holds an OFD lock on its new file from its creation to its close just
// before the rename. One successful run in kCleanUpOdds (by the random bits
// of its temporary's name, so that nodes seldom list at once) then removes
// the temporaries of the exact shape the runs make for that name that nobody
// holds that lock on and whose time is over kLeftoverAge away from now, in
// the past or the future. The age covers the moments without the lock (a
// named temporary's creation, the close before the rename) and file systems
// whose locks other hosts do not see.
//
// Leaving TOMCAT.BBS empty takes no memory beyond the output file's own
// unless it fails (its error's text is then formed).
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/posix_parts.hpp"
#include "platform/tag_mix.hpp"

namespace kestrin::platform::posix {
namespace {

// The temporary's name beyond the base: two dots, a process id of up to ten
// digits, a dash and eight hexadecimal digits.
constexpr std::size_t kTagRoom = 2 + 10 + 1 + 8;
constexpr time_t kLeftoverAge = 60 * 60;  // seconds
constexpr unsigned kCleanUpOdds = 16;
// A clean-up looks at no more entries than this, so that a huge directory
// costs a bounded time (about 30 ms) on the run that cleans.
constexpr std::size_t kMostEntriesLooked = 65536;
constexpr long kLockWaitMs = 2000;
constexpr long kLockPollMs = 5;
constexpr const char* kAclName = "system.posix_acl_access";

template <class Call>
int retried(Call call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

OsError refusal(int code, const char* text) { return OsError{code, ErrorClass::denied, text}; }

// An unnamed file can only be linked in through /proc (a chroot may lack it).
bool procUsable() {
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

bool unnamedUnsupported(int code) { return code == EOPNOTSUPP || code == EISDIR || code == EINVAL; }

// Appends `value`'s decimal digits at `out`; returns past them.
char* decimal(char* out, unsigned long value) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// Appends `bytes` at `out`; returns past them.
char* text(char* out, std::string_view bytes) {
    std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

// "/proc/self/fd/N" at `out` (room for 40 bytes), ended by a NUL.
void procPath(char* out, int fd) { *decimal(text(out, "/proc/self/fd/"), static_cast<unsigned long>(fd)) = '\0'; }

// The process id, asked once.
unsigned long processId() {
    static const unsigned long pid = static_cast<unsigned long>(::getpid());
    return pid;
}

// A tag no other run uses: the clock, the process id and a count, mixed (for
// runs on other hosts sharing the directory; O_EXCL and linkat refuse a name
// that exists anyway).
std::uint32_t newTag() {
    static unsigned serial = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::uint64_t seed = static_cast<std::uint64_t>(now.tv_sec) * 1000000007u +
                               static_cast<std::uint64_t>(now.tv_nsec) + (std::uint64_t{++serial} << 48) +
                               (std::uint64_t{processId()} << 32);
    return static_cast<std::uint32_t>(mixedTag(seed));
}

// Whether `name` is of the exact shape of a temporary made for `base`: a dot,
// the name, a dot, a process id (decimal, no leading zero), a dash and eight
// lower-case hexadecimal digits.
bool isTemporaryFor(const char* name, const std::string& base) {
    if (name[0] != '.' || std::strncmp(name + 1, base.c_str(), base.size()) != 0 || name[base.size() + 1] != '.')
        return false;
    const char* p = name + base.size() + 2;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digits || p - digits > 10 || *digits == '0' || *p++ != '-') return false;
    for (int i = 0; i < 8; ++i, ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
    return *p == '\0';
}

// Takes the lock that marks `fd`'s file as a live run's; false where another
// holds it or the file system keeps no locks.
bool lockFile(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool sameEntry(const struct statx& st, dev_t device, ino_t number) {
    return makedev(st.stx_dev_major, st.stx_dev_minor) == device && st.stx_ino == number;
}

class PosixOutput final : public OutputFile {
public:
    PosixOutput(OutputPlan plan, const std::string& hostPath) : plan_(std::move(plan)), hostPath_(hostPath) {
        // Room for every temporary's name, so that leaving TOMCAT.BBS empty
        // forms one without allocating.
        temporary_.reserve(plan_.base.size() + kTagRoom + 1);
    }
    ~PosixOutput() override { discard(); }

    OsError open() {
        if (plan_.inPlace) return openInPlace();
        const OsError error = createNew();
        // A directory that refuses the new file although it looked writable
        // (a security module, say), or a new file that cannot be given the old
        // one's owner, mode or access list: the old file may still be written
        // in place, which keeps all of them (openInPlace checks it again).
        if (error && (error.code == EACCES || error.code == EPERM) && inPlaceAllowed()) return openInPlace();
        return error;
    }

    Result<std::size_t> write(const void* data, std::size_t size) override {
        if (OsError stop = stopRequest()) return {0, stop};
        if (fd_ < 0) return {0, errorOf(EBADF)};
        if (OsError error = emptyInPlace()) return {0, error};
        return writeAll(fd_, data, size);
    }

    OsError commit() override {
        if (fd_ < 0) return errorOf(EBADF);
        if (OsError stop = stopRequest()) {
            if (!plan_.inPlace) discard();
            return stop;
        }
        return plan_.inPlace ? closeInPlace() : putInPlace(false);
    }

    OsError commitEmpty() override {
        if (plan_.inPlace) {
            if (fd_ < 0)
                if (OsError error = openInPlace()) return error;
            emptied_ = false;
            return closeInPlace();
        }
        discard();
        // Another node's complete file, put there since this run began, is
        // left as it is.
        const Result<bool> same = stillTheFileFound();
        if (!same.ok()) return same.error;
        if (!same.value) return {};
        if (OsError error = createNew()) return error;
        return putInPlace(true);
    }

    bool inPlace() const override { return plan_.inPlace; }

private:
    int dir() const { return plan_.directory.get(); }

    // Closes (a file written in place: unlocks) and removes whatever of the
    // new file exists. errno is kept.
    void discard() {
        const int saved = errno;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!temporary_.empty()) retried([&] { return ::unlinkat(dir(), temporary_.c_str(), 0); });
        temporary_.clear();  // keeps its room for the next name
        errno = saved;
    }

    // A dot, the name, a dot, the process id, a dash and the tag in eight
    // hexadecimal digits; the plan made sure it fits a name.
    void makeTempName() {
        tag_ = newTag();
        char name[NAME_MAX + 1];
        char* end = decimal(text(text(text(name, "."), plan_.base), "."), processId());
        *end++ = '-';
        for (int shift = 28; shift >= 0; shift -= 4) *end++ = "0123456789abcdef"[(tag_ >> shift) & 15];
        temporary_.assign(name, static_cast<std::size_t>(end - name));  // within the room reserved
    }

    bool inPlaceAllowed() const { return plan_.fileExists && !plan_.link; }

    // A new, empty file in the directory, with nothing of it visible to others
    // until it has the old file's owner, group, mode and access list.
    OsError createNew() {
        const mode_t initial = plan_.fileExists ? 0600 : 0666;
        int fd = -1;
        if (procUsable()) {
            fd = retried([&] { return ::openat(dir(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, initial); });
            if (fd < 0 && !unnamedUnsupported(errno)) return lastError();
        }
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            makeTempName();
            fd = retried([&] {
                return ::openat(dir(), temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, initial);
            });
            if (fd < 0) {
                temporary_.clear();
                if (errno != EEXIST) return lastError();
            }
        }
        if (fd < 0) return lastError();
        fd_ = fd;
        lockFile(fd);
        if (!plan_.fileExists) return {};
        if (OsError error = keepAccess()) {
            discard();
            return error;
        }
        return {};
    }

    // The old file's owner (a run as root can give it back), its group where
    // this user may give it (a node user in the BBS's group; silently not
    // elsewhere), its permission bits and its access list, or none.
    OsError keepAccess() {
        if (plan_.user == 0) {
            if (retried([&] { return ::fchown(fd_, plan_.owner, plan_.group); }) != 0) return lastError();
        } else {
            [[maybe_unused]] const int grouped =
                retried([&] { return ::fchown(fd_, static_cast<uid_t>(-1), plan_.group); });
        }
        if (retried([&] { return ::fchmod(fd_, plan_.mode); }) != 0) return lastError();
        char atProc[40 + NAME_MAX + 1];
        if (procUsable()) {
            procPath(atProc, dir());
            std::strcat(atProc, "/");
            std::strcat(atProc, plan_.base.c_str());
        }
        const char* old = procUsable() ? atProc : hostPath_.c_str();
        // A usual list fits the small buffer (the system zeroes as much as is
        // offered); the largest one it keeps, the large one.
        char small[1024];
        static char large[XATTR_SIZE_MAX];
        char* acl = small;
        ssize_t n = ::getxattr(old, kAclName, small, sizeof small);
        if (n < 0 && errno == ERANGE) n = ::getxattr(old, kAclName, acl = large, sizeof large);
        if (n >= 0) {
            if (retried([&] { return ::fsetxattr(fd_, kAclName, acl, static_cast<std::size_t>(n), 0); }) != 0)
                return lastError();
        } else if (errno == ENODATA || errno == ENOTSUP) {
            // Without one of its own, the old file's bits were its whole
            // access: none inherited from the directory's default list stays.
            if (retried([&] { return ::fremovexattr(fd_, kAclName); }) != 0 && errno != ENODATA && errno != ENOTSUP)
                return lastError();
        } else {
            return lastError();
        }
        return {};
    }

    // Whether TOMCAT.BBS is still the entry the plan found (or still missing);
    // an error where that cannot be told, so that the previous caller's file
    // is never left silently.
    Result<bool> stillTheFileFound() const {
        struct statx now {};
        if (::statx(dir(), plan_.base.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &now) != 0) {
            if (errno == ENOENT) return {!plan_.entryExists, {}};
            return {false, lastError()};
        }
        return {plan_.entryExists && sameEntry(now, plan_.entryDevice, plan_.entryNumber), {}};
    }

    // The file itself, never created or cut here, under the lock. A reader's
    // lease makes a non-blocking open fail: the open then waits as the system
    // asks (until the lease is given up or broken).
    OsError openInPlace() {
        const char* base = plan_.base.c_str();
        const int flags = O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
        int fd = retried([&] { return ::openat(dir(), base, flags | O_NONBLOCK); });
        while (fd < 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
            if (OsError stop = stopRequest()) return stop;
            fd = ::openat(dir(), base, flags);
        }
        if (fd < 0) return lastError();
        struct stat st {};
        OsError error = regularFile(fd, st);
        if (!error && (st.st_dev != plan_.entryDevice || st.st_ino != plan_.entryNumber || st.st_nlink != 1))
            error = refusal(EAGAIN, "it was replaced or linked while it was being opened");
        if (!error) error = lockInPlace(fd);
        if (error) {
            ::close(fd);
            return error;
        }
        ::fcntl(fd, F_SETFL, 0);
        fd_ = fd;
        plan_.inPlace = true;
        emptied_ = false;
        return {};
    }

    // The exclusive lock of in-place writers, waited for at most kLockWaitMs.
    static OsError lockInPlace(int fd) {
        for (long waited = 0;; waited += kLockPollMs) {
            if (lockFile(fd)) return {};
            if (errno != EAGAIN && errno != EACCES && errno != EINTR)
                return refusal(errno,
                               "it cannot be locked, and written in place unlocked it could mix with another "
                               "node's text");
            if (OsError stop = stopRequest()) return stop;
            if (waited >= kLockWaitMs)
                return refusal(EAGAIN, "it is locked by another node or program writing it (waited 2 s)");
            const timespec pause{0, kLockPollMs * 1000000};
            ::nanosleep(&pause, nullptr);
        }
    }

    OsError emptyInPlace() {
        if (!plan_.inPlace || emptied_) return {};
        if (retried([&] { return ::ftruncate(fd_, 0); }) != 0) return lastError();
        emptied_ = true;
        return {};
    }

    OsError closeInPlace() {
        OsError error = emptyInPlace();
        if (::close(fd_) != 0 && errno != EINTR && !error) error = lastError();
        fd_ = -1;
        return error;
    }

    // Link (an unnamed file), close, rename over the target. A failed close
    // means data may be lost, unless nothing was written (`emptyFile`).
    OsError putInPlace(bool emptyFile) {
        if (temporary_.empty()) {
            char unnamed[40];
            procPath(unnamed, fd_);
            int linked = -1;
            for (int attempt = 0; attempt < 100 && linked != 0; ++attempt) {
                makeTempName();
                linked =
                    retried([&] { return ::linkat(AT_FDCWD, unnamed, dir(), temporary_.c_str(), AT_SYMLINK_FOLLOW); });
                if (linked != 0) temporary_.clear();
                if (linked != 0 && errno != EEXIST) break;
            }
            if (linked != 0) {
                const OsError error = lastError();
                discard();
                return error;
            }
        }
        const int closed = ::close(fd_);
        const int closeError = errno;
        fd_ = -1;
        // Linux releases the descriptor even when close is interrupted.
        if (closed != 0 && closeError != EINTR && !emptyFile) {
            discard();
            return errorOf(closeError);
        }
        if (retried([&] { return ::renameat(dir(), temporary_.c_str(), dir(), plan_.base.c_str()); }) != 0) {
            const OsError error = lastError();
            discard();
            return error;
        }
        temporary_.clear();
        if (tag_ % kCleanUpOdds == 0) removeLeftovers();
        return {};
    }

    // Removes the temporaries that runs killed before their rename left
    // behind (see the top of this file). Best effort: a failure leaves them.
    void removeLeftovers() const {
        const int listing = retried([&] { return ::openat(dir(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (listing < 0) return;
        const time_t now = ::time(nullptr);
        std::size_t looked = 0;
        alignas(dirent64) char entries[32 * 1024];
        forEachEntry(listing, entries, [&](const dirent64& entry) {
            if (++looked > kMostEntriesLooked || stopRequest()) return false;
            struct stat st {};
            if (!isTemporaryFor(entry.d_name, plan_.base) ||
                ::fstatat(listing, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
                (now - st.st_mtime < kLeftoverAge && st.st_mtime - now < kLeftoverAge))
                return true;
            const int fd = ::openat(listing, entry.d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) return true;
            struct stat locked {};
            // Still the file that was looked at, and still nobody's.
            if (lockFile(fd) && ::fstat(fd, &locked) == 0 && locked.st_ino == st.st_ino && locked.st_dev == st.st_dev)
                ::unlinkat(listing, entry.d_name, 0);
            ::close(fd);
            return true;
        });
        ::close(listing);
    }

    OutputPlan plan_;
    std::string hostPath_;  // for the access list where /proc is missing
    int fd_ = -1;
    std::string temporary_;  // the new file's name while it has one
    std::uint32_t tag_ = 1;
    bool emptied_ = false;  // written in place: cut to nothing before the first bytes
};

// The directory part of `hostPath` to open, and the name in it.
void split(const std::string& hostPath, std::string& directory, std::string& base) {
    const std::size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos) {
        directory = ".";
        base = hostPath;
    } else {
        directory = slash == 0 ? "/" : hostPath.substr(0, slash);
        base = hostPath.substr(slash + 1);
    }
}

bool hasAttribute(const struct statx& st, std::uint64_t attribute) {
    return (st.stx_attributes_mask & attribute) && (st.stx_attributes & attribute);
}

// The input that `st`'s file is, if any.
const FileRef* inputAt(const struct statx& st, std::span<const FileRef* const> inputs) {
    const dev_t device = makedev(st.stx_dev_major, st.stx_dev_minor);
    for (const FileRef* input : inputs)
        if (input->fileNumber != 0 && input->fileNumber == st.stx_ino && input->device == device) return input;
    return nullptr;
}

OsError sameAsInput(const FileRef& input) {
    std::string text = "it is the same file as " + input.file;
    if (!input.hostPath.empty()) text += " (" + input.hostPath + ")";
    return OsError{EEXIST, ErrorClass::other, text + ", which the run reads"};
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

OutputPlan planOutput(const std::string& hostPath, bool mayCreate, std::span<const FileRef* const> inputs) {
    OutputPlan plan;
    if (hostPath.find('\0') != std::string::npos) {
        plan.error = errorOf(ENOENT);
        return plan;
    }
    std::string directory;
    split(hostPath, directory, plan.base);
    if (hostPath.size() >= PATH_MAX) {
        plan.ledNowhere = true;  // the DOS rules may find it by a shorter name
        plan.error = errorOf(ENAMETOOLONG);
        return plan;
    }
    if (plan.base.empty() || plan.base == "." || plan.base == "..") {
        plan.error = errorOf(EISDIR);
        return plan;
    }
    // The temporary beside it must fit a name too.
    if (plan.base.size() + kTagRoom > NAME_MAX) {
        plan.error = errorOf(ENAMETOOLONG);
        return plan;
    }
    plan.directory = Descriptor(retried([&] { return ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (plan.directory.get() < 0) {
        plan.error = lastError();
        plan.ledNowhere = plan.error.code == ENOENT || plan.error.code == ENOTDIR || plan.error.code == ENAMETOOLONG;
        return plan;
    }
    const int dir = plan.directory.get();
    struct statx dirStat {};
    if (::statx(dir, "", AT_EMPTY_PATH, STATX_MODE | STATX_UID, &dirStat) != 0) {
        plan.error = lastError();
        return plan;
    }
    if (hasAttribute(dirStat, STATX_ATTR_APPEND)) {
        plan.error = refusal(EPERM, "it is in an append-only directory, where no file can be replaced or removed");
        return plan;
    }
    const char* base = plan.base.c_str();
    struct statx entry {};
    if (::statx(dir, base, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &entry) != 0) {
        plan.error = lastError();
        if (plan.error.code != ENOENT) return plan;
        if (!mayCreate) {
            plan.ledNowhere = true;
            return plan;
        }
        plan.error = {};
    } else {
        plan.entryExists = true;
        plan.entryDevice = makedev(entry.stx_dev_major, entry.stx_dev_minor);
        plan.entryNumber = entry.stx_ino;
    }
    const bool link = plan.entryExists && S_ISLNK(entry.stx_mode);
    plan.link = link;
    struct statx file = entry;
    bool fileExists = plan.entryExists;
    if (link && ::statx(dir, base, 0, STATX_BASIC_STATS, &file) != 0) {
        // A dangling link, or a loop of links, is there to be replaced,
        // whatever it points to.
        if (errno != ENOENT && errno != ELOOP) {
            plan.error = lastError();
            return plan;
        }
        fileExists = false;
    }
    if (fileExists) {
        if (S_ISDIR(file.stx_mode)) {
            plan.error = errorOf(EISDIR);
            return plan;
        }
        if (!S_ISREG(file.stx_mode)) {
            plan.error = notRegular();
            return plan;
        }
        if (retried([&] { return ::faccessat(dir, base, W_OK, AT_EACCESS); }) != 0) {
            plan.error = lastError();
            return plan;
        }
        // A link is replaced, never written through: what it leads to stays.
        if (const FileRef* input = link ? nullptr : inputAt(file, inputs)) {
            plan.error = sameAsInput(*input);
            return plan;
        }
        if (!link && hasAttribute(file, STATX_ATTR_APPEND)) {
            plan.error = refusal(EPERM, "it is append-only, so it can be neither replaced nor emptied");
            return plan;
        }
        plan.fileExists = true;
        plan.mode = file.stx_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID | S_ISVTX);
        plan.owner = file.stx_uid;
        plan.group = file.stx_gid;
    }
    // May this user put a new file in its place? The directory must take one,
    // and a sticky directory that is not this user's keeps another owner's
    // entry from being renamed over.
    const uid_t user = plan.user = ::geteuid();
    const bool directoryTakesFile = retried([&] { return ::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS); }) == 0;
    const int directoryError = errno;
    const bool stickyKeeps = plan.entryExists && user != 0 && (dirStat.stx_mode & S_ISVTX) && dirStat.stx_uid != user &&
                             entry.stx_uid != user;
    if (directoryTakesFile && !stickyKeeps) return plan;
    if (!plan.entryExists) {
        plan.error = errorOf(directoryError);
        return plan;
    }
    if (link) {
        plan.error = refusal(stickyKeeps ? EPERM : directoryError,
                             stickyKeeps ? "it is another user's symbolic link in a sticky directory, which this user "
                                           "may not replace"
                                         : "it is a symbolic link in a directory that takes no new file, and a link "
                                           "is never written through");
        return plan;
    }
    if (entry.stx_nlink != 1) {
        plan.error = refusal(EMLINK,
                             "it has more than one link: written in place, as its directory requires, it "
                             "would change the file of its other names too");
        return plan;
    }
    plan.inPlace = true;
    return plan;
}

OsError createOutput(const std::string& hostPath, bool mayCreate, std::span<const FileRef* const> inputs,
                     std::unique_ptr<OutputFile>& file, bool& ledNowhere) {
    OutputPlan plan = planOutput(hostPath, mayCreate, inputs);
    ledNowhere = plan.ledNowhere;
    if (plan.error) return plan.error;
    auto output = std::make_unique<PosixOutput>(std::move(plan), hostPath);
    if (OsError error = output->open()) return error;
    file = std::move(output);
    return {};
}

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
