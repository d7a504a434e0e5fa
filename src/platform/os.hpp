// The few operating-system calls the program makes. Everything above this
// layer sees handles and error descriptions only, so a Windows build (or a
// test double that fails the k-th call) can stand in for the POSIX one.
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
    denied,    // sharing or locking by another program, access refused
    diskFull,  // no space left, file too large, quota
    // A signal asked the run to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT on
    // POSIX; Ctrl-C, Ctrl-Break, the console's end on Windows); `text`
    // names it.
    stopRequested,
    other,
};

struct OsError {
    int code = 0;  // the OS's own number (errno on POSIX); 0 = none
    ErrorClass errorClass = ErrorClass::other;
    std::string text;  // the OS's own wording, for the stderr line
    // The text says why the name led to no file (a drive that is not
    // mapped, ...): it is the whole reason, not the wording of a failed call.
    bool nameProblem = false;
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

class Os {
public:
    virtual ~Os() = default;

    // Open an existing regular file read-only; other programs stay free to
    // read and write it and no lock is taken. Anything that is not a regular
    // file (directory, FIFO, device) fails like a missing file, and the open
    // itself never blocks. The name is interpreted by the host's naming
    // rules (on POSIX, the DOS rules of names/dos_names.hpp).
    virtual Opened openShared(const std::string& name) = 0;
    // Replacing a file as a whole (TOMCAT.BBS): the new file is written
    // beside the file `name` leads to, invisible to its readers, and only
    // committed takes its place in one step, so that a reader or a
    // concurrent run sees the old file or the new one, never a mix, and a
    // killed run leaves at most an uncommitted file that nobody sees (none
    // where the system can create unnamed files). What the file is does not
    // matter except as an entry: a link is replaced, its target never written.
    //
    // The new, empty file, open for write(); `hostPath` is the file it is to
    // replace, found by the host's naming rules as for a file to create (on
    // POSIX an existing name that differs in letter case alone is the one
    // replaced). It takes the permission bits of the file it replaces (the
    // default for new files when there is none). Fails, leaving everything
    // as it is, where the old way of writing would have failed: the file
    // exists and this user may not write it, or is a directory, FIFO or
    // device (through a link too), or its directory is missing or may not
    // be written. Fails with stopRequested once a stop was asked for.
    virtual Opened createReplacement(const std::string& name) = 0;
    // Puts what was written through `h` in place of the file it was created
    // for, and closes `h` whatever happens. On failure that file is as it
    // was and nothing of the new one remains. Fails with stopRequested,
    // without committing, once a stop was asked for.
    virtual OsError commitReplacement(Handle h) = 0;
    // Closes `h` and discards the new file; the old one stays as it was.
    virtual void abandonReplacement(Handle h) = 0;
    // Replaces the file at `hostPath` (as createReplacement reported it; no
    // naming rules apply) the same way by an empty file: needs no room for
    // data, no memory, and ignores a stop that was asked for.
    virtual OsError leaveEmpty(const std::string& hostPath) = 0;
    // Whether the open file `h` is the file at `hostPath`, links followed
    // (same device and file number); false when there is none.
    virtual Result<bool> sameFile(Handle h, const std::string& hostPath) = 0;

    // At most `size` bytes; 0 means end of file. Interrupted calls are
    // retried. Fails with stopRequested once a stop was asked for.
    virtual Result<std::size_t> read(Handle h, void* buffer, std::size_t size) = 0;
    // Writes all bytes unless an error stops it; `value` tells how many went
    // out. Fails with stopRequested once a stop was asked for.
    virtual Result<std::size_t> write(Handle h, const void* data, std::size_t size) = 0;
    // Move to an absolute byte offset (offset >= 0).
    virtual OsError seek(Handle h, std::int64_t offset) = 0;
    virtual OsError close(Handle h) = 0;

    virtual bool isTerminal(StdStream stream) = 0;
    // Throw away typed-ahead keys, then wait for one key without echo; every
    // key counts, Ctrl-C included. The terminal gets back the settings it
    // had. A stop asked for meanwhile ends the wait: stopRequested.
    virtual OsError waitForKey() = 0;
    // All bytes, waiting while the handle is full (a non-blocking pipe or
    // socket); gives up waiting once a stop was asked for.
    virtual Result<std::size_t> writeStd(StdStream stream, std::string_view bytes) = 0;

    // Called once at start-up: makes sure the three standard handles exist,
    // so that no file opened later can take the place of a closed standard
    // output, and from then on takes the signals that ask a program to stop
    // as a request that the calls above report (stopRequested). Returns an
    // error when standard output was closed.
    virtual OsError prepareStandardHandles() = 0;
};

// The implementation for the machine the program runs on.
Os& nativeOs();

}  // namespace kestrin::platform
