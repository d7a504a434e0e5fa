// The few operating-system calls the program makes: handles and error
// descriptions only, so that Windows or a test double can stand in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin::platform {

using Handle = int;
inline constexpr Handle kNoHandle = -1;

// How a failed call is reported to the sysop by the failure report.
enum class ErrorClass {
    denied,         // sharing or locking by another program, access refused
    diskFull,       // no space left, file too large, quota
    stopRequested,  // a stop signal or console event; `text` names it
    other,
};

struct OsError {
    int code = 0;  // the OS's own number (errno on POSIX); 0 = none
    ErrorClass errorClass = ErrorClass::other;
    std::string text;          // the OS's own wording, for the stderr line
    bool nameProblem = false;  // the text is the whole reason (a drive not mapped, ...)
    explicit operator bool() const { return code != 0; }
};

template <class T>
struct Result {
    T value{};
    OsError error;
    bool ok() const { return !error; }
};

// An open's handle or error, and the host path the name led to: the file
// opened, or the path tried last; empty when the name led to no path.
struct Opened {
    Handle value = kNoHandle;
    OsError error;
    std::string hostPath = {};
    bool ok() const { return !error; }
};

enum class StdStream { input, output, error };

class Os;

// A new file written to take another's place as a whole (TOMCAT.BBS), made by
// Os::createReplacement. Move-only; whatever of it is left uncommitted is
// abandoned when it goes.
class Replacement {
public:
    Replacement() = default;
    explicit Replacement(Os& os) : os_(&os) {}
    Replacement(Replacement&& other) noexcept { take(other); }
    Replacement& operator=(Replacement&& other) noexcept {
        if (this != &other) {
            abandon();
            take(other);
        }
        return *this;
    }
    ~Replacement() { abandon(); }

    // Puts what was written in its target's place and closes it; on failure
    // the target is as it was and nothing of the new file remains.
    OsError commit();
    // Puts an empty file in its target's place instead, also after a failed
    // commit; ignores a stop asked for.
    OsError commitEmpty();
    // Closes and removes the new file; the target stays as it was.
    void abandon();

    // Kept by the Os that made it: the handle written through, the name the
    // new file has until it is committed (empty while it has none), the
    // host path it replaces.
    Handle handle = kNoHandle;
    std::string temporary;
    std::string target;
    // The target itself is written (it may be written but not replaced):
    // readers may see it part-written.
    bool inPlace = false;

private:
    void take(Replacement& other) noexcept {
        os_ = other.os_;
        handle = other.handle;
        temporary = std::move(other.temporary);
        target = std::move(other.target);
        inPlace = other.inPlace;
        other.handle = kNoHandle;
        other.temporary.clear();
    }

    Os* os_ = nullptr;
};

// A created replacement, or why not and the host path tried.
struct Replacing {
    Replacement file;
    OsError error;
    std::string hostPath = {};
    bool ok() const { return !error; }
};

class Os {
public:
    virtual ~Os() = default;

    // Opens an existing regular file read-only, sharing it fully and taking
    // no lock; anything else (directory, FIFO, device) fails like a missing
    // file, without blocking. The name follows the host's naming rules.
    virtual Opened openShared(const std::string& name) = 0;
    // A new, empty file to take the place of the one `name` leads to (a link
    // is replaced, never written through); fails, changing nothing, where
    // writing that file would have failed, or once a stop was asked for.
    virtual Replacing createReplacement(const std::string& name) = 0;
    // Replacement::commit, commitEmpty and abandon; they fail with
    // stopRequested (commitEmpty excepted) once a stop was asked for.
    virtual OsError commitReplacement(Replacement& file) = 0;
    virtual OsError commitEmpty(Replacement& file) = 0;
    virtual void abandonReplacement(Replacement& file) = 0;
    // Whether the open file `h` is the file at `hostPath`, links followed
    // (same device and file number); false when there is none.
    virtual Result<bool> sameFile(Handle h, const std::string& hostPath) = 0;

    // At most `size` bytes, 0 at the end of the file, interrupted calls
    // retried; fails with stopRequested once a stop was asked for.
    virtual Result<std::size_t> read(Handle h, void* buffer, std::size_t size) = 0;
    // Writes all bytes unless an error stops it; `value` tells how many went
    // out. Fails with stopRequested once a stop was asked for.
    virtual Result<std::size_t> write(Handle h, const void* data, std::size_t size) = 0;
    // Move to an absolute byte offset (offset >= 0).
    virtual OsError seek(Handle h, std::int64_t offset) = 0;
    virtual OsError close(Handle h) = 0;

    virtual bool isTerminal(StdStream stream) = 0;
    // Throws away typed-ahead keys, then waits for one key (Ctrl-C included)
    // without echo, restoring the terminal; a stop asked for meanwhile ends
    // the wait with stopRequested.
    virtual OsError waitForKey() = 0;
    // All bytes, waiting while the handle is full (a non-blocking pipe or
    // socket); gives up waiting once a stop was asked for.
    virtual Result<std::size_t> writeStd(StdStream stream, std::string_view bytes) = 0;

    // Called once at start-up: fills in closed standard handles (an error
    // when standard output was one) and from then on takes the stop signals
    // as a request that the calls above report (stopRequested).
    virtual OsError prepareStandardHandles() = 0;
};

// The implementation for the machine the program runs on.
Os& nativeOs();

inline OsError Replacement::commit() { return os_ == nullptr ? OsError{} : os_->commitReplacement(*this); }
inline OsError Replacement::commitEmpty() { return os_ == nullptr ? OsError{} : os_->commitEmpty(*this); }
inline void Replacement::abandon() {
    if (os_ != nullptr && (handle != kNoHandle || !temporary.empty())) os_->abandonReplacement(*this);
}

}  // namespace kestrin::platform
