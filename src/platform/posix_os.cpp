#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/command_line.hpp"
#include "platform/os.hpp"

namespace kestrin::platform {
namespace {

ErrorClass classify(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
        case ETXTBSY:
            return ErrorClass::denied;
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return ErrorClass::diskFull;
        default:
            return ErrorClass::other;
    }
}

OsError errorOf(int code) { return OsError{code, classify(code), std::strerror(code)}; }
OsError lastError() { return errorOf(errno); }

// Directories, FIFOs and devices cannot be opened as files here: refusing them
// keeps a FIFO without a writer from blocking a caller's log-on.
OsError notRegular() { return OsError{EINVAL, ErrorClass::other, "not a regular file"}; }

Result<Handle> openChecked(const std::string& name, int flags, mode_t mode = 0) {
    if (name.find('\0') != std::string::npos) return {kNoHandle, errorOf(ENOENT)};
    int fd;
    do {
        fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {kNoHandle, lastError()};
    struct stat st {};
    OsError error;
    if (::fstat(fd, &st) != 0)
        error = lastError();
    else if (!S_ISREG(st.st_mode))
        error = notRegular();
    if (error) {
        ::close(fd);
        return {kNoHandle, error};
    }
    // Of the flags that F_SETFL changes, the open set only O_NONBLOCK.
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return {fd, {}};
}

Result<std::size_t> writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {done, lastError()};
        }
        if (n == 0) return {done, errorOf(ENOSPC)};
        done += static_cast<std::size_t>(n);
    }
    return {done, {}};
}

int fdOf(StdStream stream) {
    switch (stream) {
        case StdStream::input: return STDIN_FILENO;
        case StdStream::output: return STDOUT_FILENO;
        case StdStream::error: return STDERR_FILENO;
    }
    return STDERR_FILENO;
}

class PosixOs final : public Os {
public:
    Result<Handle> openShared(const std::string& name) override { return openChecked(name, O_RDONLY); }

    Result<Handle> createOrEmpty(const std::string& name) override {
        return openChecked(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    }

    Result<std::size_t> read(Handle h, void* buffer, std::size_t size) override {
        for (;;) {
            ssize_t n = ::read(h, buffer, size);
            if (n >= 0) return {static_cast<std::size_t>(n), {}};
            if (errno != EINTR) return {0, lastError()};
        }
    }

    Result<std::size_t> write(Handle h, const void* data, std::size_t size) override {
        return writeAll(h, data, size);
    }

    OsError seek(Handle h, std::int64_t offset) override {
        if (offset < 0) return errorOf(EINVAL);
        if (::lseek(h, static_cast<off_t>(offset), SEEK_SET) >= 0) return {};
        // Past what the file system can address no file reaches either:
        // stand at the end, so the read yields nothing, as past any end.
        if (errno == EINVAL && ::lseek(h, 0, SEEK_END) >= 0) return {};
        return lastError();
    }

    OsError close(Handle h) override {
        // Linux releases the descriptor even when close is interrupted.
        if (::close(h) != 0 && errno != EINTR) return lastError();
        return {};
    }

    bool isTerminal(StdStream stream) override { return ::isatty(fdOf(stream)) == 1; }

    void waitForKey() override {
        ::tcflush(STDIN_FILENO, TCIFLUSH);
        termios saved{};
        bool raw = ::tcgetattr(STDIN_FILENO, &saved) == 0;
        if (raw) {
            termios t = saved;
            t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
            ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
        }
        char key;
        while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
        }
        if (raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }

    Result<std::size_t> writeStd(StdStream stream, std::string_view bytes) override {
        return writeAll(fdOf(stream), bytes.data(), bytes.size());
    }

    OsError prepareStandardHandles() override {
        // A closed pipe must not kill the run before TOMCAT.BBS is written.
        std::signal(SIGPIPE, SIG_IGN);
        OsError outputClosed;
        for (int fd = 0; fd <= 2; ++fd) {
            if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
            if (fd == STDOUT_FILENO) outputClosed = errorOf(EBADF);
            int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
        return outputClosed;
    }
};

}  // namespace

Os& nativeOs() {
    static PosixOs os;
    return os;
}

std::string commandTail(int argc, const char* const* argv) {
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) joined.push_back(' ');
        joined.append(argv[i]);
    }
    return joined;
}

}  // namespace kestrin::platform
