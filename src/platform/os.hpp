// The few operating-system calls the program makes: handles and error
// descriptions only, so that Windows or a test double can stand in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "failure/failure.hpp"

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
// opened, or the path tried last; empty when the name led to no path. The
// file's identity where the host gives one (zero otherwise).
struct Opened {
    Handle value = kNoHandle;
    OsError error;
    std::string hostPath = {};
    std::uint64_t device = 0;
    std::uint64_t fileNumber = 0;
    bool ok() const { return !error; }
};

enum class StdStream { input, output, error };

// TOMCAT.BBS being written: a new file that takes the old one's place as a
// whole when committed, or, where the platform says so, the old file written
// in place under a lock. Whatever is left uncommitted is abandoned when it
// goes; no one else sees its handle or names.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    virtual ~OutputFile() = default;

    // All bytes after those written before, unless an error stops it;
    // `value` tells how many went out. Fails with stopRequested once a stop
    // was asked for.
    virtual Result<std::size_t> write(const void* data, std::size_t size) = 0;
    // Puts what was written in the old file's place and closes it; on
    // failure the old file is as it was (written in place: as far as it got).
    virtual OsError commit() = 0;
    // Leaves TOMCAT.BBS empty instead, also after a failed commit, but only
    // where it is still the file found at the start, and not where another
    // program holding it refused the commit; ignores a stop asked for.
    virtual OsError commitEmpty() = 0;
    // Whether the old file itself is written: readers may see it part-written.
    virtual bool inPlace() const = 0;
};

// A created output file, or why not and the host path tried.
struct NewOutput {
    std::unique_ptr<OutputFile> file;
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
    // The output file for `name` (a link is replaced, never written
    // through). Fails, changing nothing, where writing it would fail, where
    // it is the same file as one of `inputs` (the files the run read), or
    // once a stop was asked for: every such case is found here, before any
    // work is done.
    virtual NewOutput createOutput(const std::string& name, std::span<const FileRef* const> inputs) = 0;
    // Whether the open file `h` is the file at `hostPath`, links followed
    // (same device and file number); false when there is none.
    virtual Result<bool> sameFile(Handle h, const std::string& hostPath) = 0;

    // At most `size` bytes, 0 at the end of the file, interrupted calls
    // retried; fails with stopRequested once a stop was asked for.
    virtual Result<std::size_t> read(Handle h, void* buffer, std::size_t size) = 0;
    // The same from the absolute byte `offset` (>= 0), whatever the position
    // read() has reached, which it may move; 0 at or past the end, also past
    // what the file system can address.
    virtual Result<std::size_t> readAt(Handle h, void* buffer, std::size_t size, std::int64_t offset) = 0;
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
    virtual OsError prepareProcess() = 0;
};

// The implementation for the machine the program runs on.
Os& nativeOs();

}  // namespace kestrin::platform
