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
    // Create the file, or empty it when it exists, for writing.
    virtual Opened createOrEmpty(const std::string& name) = 0;
    // At most `size` bytes; 0 means end of file. Interrupted calls are retried.
    virtual Result<std::size_t> read(Handle h, void* buffer, std::size_t size) = 0;
    // Writes all bytes unless an error stops it; `value` tells how many went out.
    virtual Result<std::size_t> write(Handle h, const void* data, std::size_t size) = 0;
    // Move to an absolute byte offset (offset >= 0).
    virtual OsError seek(Handle h, std::int64_t offset) = 0;
    virtual OsError close(Handle h) = 0;

    virtual bool isTerminal(StdStream stream) = 0;
    // Throw away typed-ahead keys, then wait for one key without echo.
    virtual void waitForKey() = 0;
    virtual Result<std::size_t> writeStd(StdStream stream, std::string_view bytes) = 0;

    // Called once at start-up: makes sure the three standard handles exist,
    // so that no file opened later can take the place of a closed standard
    // output. Returns an error when standard output was closed.
    virtual OsError prepareStandardHandles() = 0;
};

// The implementation for the machine the program runs on.
Os& nativeOs();

}  // namespace kestrin::platform
