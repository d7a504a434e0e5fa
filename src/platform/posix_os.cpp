#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "names/dos_names.hpp"
#include "names/names.hpp"
#include "platform/command_line.hpp"
#include "platform/line_end.hpp"
#include "platform/os.hpp"
#include "platform/posix_dirs.hpp"
#include "platform/posix_parts.hpp"

extern char** environ;

namespace kestrin::platform {
namespace {

ErrorClass classify(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
        case ETXTBSY: return ErrorClass::denied;
        case ENOSPC:
        case EFBIG:
        case EDQUOT: return ErrorClass::diskFull;
        default: return ErrorClass::other;
    }
}

OsError errorOf(int code) { return OsError{code, classify(code), std::strerror(code)}; }
using posix::lastError;
using posix::notRegular;

Opened openChecked(const std::string& name, int flags) {
    if (name.find('\0') != std::string::npos) return {kNoHandle, errorOf(ENOENT), {}};
    int fd;
    do {
        fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {kNoHandle, lastError(), name};
    struct stat st {};
    if (OsError error = posix::regularFile(fd, st)) {
        ::close(fd);
        return {kNoHandle, error, name};
    }
    // O_NONBLOCK stays: it has no effect on a regular file's reads (open(2)).
    return {fd, {}, name, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

using posix::nameProblem;

// Only a name that led nowhere is looked up by the DOS rules; any other
// failure of the exact name is the host's answer.
bool ledNowhere(const Opened& opened) {
    // A component too long for the host may be one DOS cut to 8.3.
    return opened.error.code == ENOENT || opened.error.code == ENOTDIR || opened.error.code == ENAMETOOLONG;
}

// The DOS rules of names/dos_names.hpp, over the real file system. The drive
// variables are read once, at the first name (inside the run, where running
// out of memory is reported); the current directory when a name needs it.
class DosNames {
public:
    names::HostName translate(const std::string& name) {
        if (!haveDrives_) {
            drives_ = posix::environmentDrives();
            haveDrives_ = true;
        }
        return names::translate(name, drives_, names::usesCurrentDirectory(name) ? currentDirectory() : "");
    }

    // The host path for a name whose exact translation led nowhere.
    names::Resolution lookUp(const names::HostName& name, names::Purpose purpose) {
        return names::lookUp(name, directories_, purpose);
    }

private:
    const std::string& currentDirectory() {
        if (!haveCurrentDirectory_) {
            currentDirectory_ = posix::currentDirectory();
            haveCurrentDirectory_ = true;
        }
        return currentDirectory_;
    }

    names::DriveTable drives_;
    bool haveDrives_ = false;
    PosixDirectories directories_;
    std::string currentDirectory_;
    bool haveCurrentDirectory_ = false;
};

}  // namespace

Result<std::size_t> posix::writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0) {
            // A non-blocking pipe or socket that is full for now: wait
            // until it takes more, unless a stop was asked for.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (OsError stop = posix::waitFor(fd, POLLOUT)) return {done, stop};
                continue;
            }
            if (errno == EINTR) {
                if (OsError stop = posix::stopRequest()) return {done, stop};
                continue;
            }
            return {done, lastError()};
        }
        if (n == 0) return {done, errorOf(ENOSPC)};
        done += static_cast<std::size_t>(n);
    }
    return {done, {}};
}

namespace {

using posix::writeAll;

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
    Opened openShared(const std::string& name) override {
        return byDosRules(
            name, names::Purpose::open, [](const std::string& path, bool) { return openChecked(path, O_RDONLY); },
            ledNowhere);
    }

    // An existing file is the one replaced; a missing one is created only
    // when no name differing from it in case alone is there instead.
    NewOutput createOutput(const std::string& name, std::span<const FileRef* const> inputs) override {
        if (OsError stop = posix::stopRequest()) return {nullptr, stop, {}};
        bool missing = false;
        std::unique_ptr<OutputFile> file;
        Opened opened = byDosRules(
            name, names::Purpose::create,
            [&](const std::string& path, bool resolved) {
                OsError error = posix::createOutput(path, resolved, inputs, file, missing);
                return Opened{kNoHandle, std::move(error), path};
            },
            [&](const Opened&) { return missing; });
        if (!opened.ok()) return {nullptr, std::move(opened.error), std::move(opened.hostPath)};
        return {std::move(file), {}, std::move(opened.hostPath)};
    }
    Result<bool> sameFile(Handle h, const std::string& hostPath) override { return posix::sameFile(h, hostPath); }

    Result<std::size_t> read(Handle h, void* buffer, std::size_t size) override {
        return readFrom(h, buffer, size, nullptr);
    }

    Result<std::size_t> readAt(Handle h, void* buffer, std::size_t size, std::int64_t offset) override {
        if (offset < 0) return {0, errorOf(EINVAL)};
        const off_t at = static_cast<off_t>(offset);
        return readFrom(h, buffer, size, &at);
    }

    OsError close(Handle h) override {
        // Linux releases the descriptor even when close is interrupted.
        if (::close(h) != 0 && errno != EINTR) return lastError();
        return {};
    }

    bool isTerminal(StdStream stream) override { return ::isatty(fdOf(stream)) == 1; }

    OsError waitForKey() override {
        ::tcflush(STDIN_FILENO, TCIFLUSH);
        termios saved{};
        bool raw = ::tcgetattr(STDIN_FILENO, &saved) == 0;
        if (raw) {
            termios t = saved;
            // Without ISIG, Ctrl-C and Ctrl-\ are keys like any other.
            t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
            ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
        }
        const OsError stop = posix::waitFor(STDIN_FILENO, POLLIN);
        if (!stop) {
            // The key is taken, whatever it was; a terminal that went away
            // (the read fails) ends the wait all the same.
            char key;
            [[maybe_unused]] const ssize_t taken = ::read(STDIN_FILENO, &key, 1);
        }
        if (raw) {
            while (::tcsetattr(STDIN_FILENO, TCSANOW, &saved) != 0 && errno == EINTR) {
            }
        }
        return stop;
    }

    Result<std::size_t> writeStd(StdStream stream, std::string_view bytes) override {
        return writeAll(fdOf(stream), bytes.data(), bytes.size());
    }

    OsError prepareProcess() override {
        // A closed pipe, or a file size limit, must not kill the run: the
        // write fails instead (EPIPE, EFBIG) and the run ends in order.
        std::signal(SIGPIPE, SIG_IGN);
        std::signal(SIGXFSZ, SIG_IGN);
        posix::takeStopSignals();
        // The 64 KiB blocks of one file after another would each be handed
        // back to the system and asked for again; and the heap grows once,
        // not once per file.
        ::mallopt(M_TRIM_THRESHOLD, 1 << 20);
        ::mallopt(M_TOP_PAD, 1 << 20);
        OsError outputClosed;
        pollfd handles[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
        if (::poll(handles, 3, 0) < 0) return outputClosed;
        for (const pollfd& handle : handles) {
            if (!(handle.revents & POLLNVAL)) continue;  // open
            if (handle.fd == STDOUT_FILENO) outputClosed = errorOf(EBADF);
            // The lowest free descriptor: the one closed.
            int opened = ::open("/dev/null", handle.fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != handle.fd) {
                ::dup2(opened, handle.fd);
                ::close(opened);
            }
        }
        return outputClosed;
    }

private:
    // One read, at the position or at `*at`, interrupted calls retried.
    static Result<std::size_t> readFrom(Handle h, void* buffer, std::size_t size, const off_t* at) {
        for (;;) {
            if (OsError stop = posix::stopRequest()) return {0, stop};
            const ssize_t n = at != nullptr ? ::pread(h, buffer, size, *at) : ::read(h, buffer, size);
            if (n >= 0) return {static_cast<std::size_t>(n), {}};
            // Past what the file system can address no file reaches either.
            if (at != nullptr && errno == EINVAL) return {0, {}};
            if (errno != EINTR) return {0, lastError()};
        }
    }

    // One attempt on the exact translation; only when it leads nowhere are
    // the directories looked through and `attempt(path, true)` made on what
    // they lead to (for a file to create, that may be a new name).
    template <class Attempt, class Nowhere>
    Opened byDosRules(const std::string& name, names::Purpose purpose, Attempt attempt, Nowhere nowhere) {
        names::HostName host;
        Opened opened = lookThrough(name, purpose, attempt, nowhere, host);
        if (host.hostRoot && !opened.ok() && opened.error.errorClass != ErrorClass::stopRequested)
            opened.error.text = names::withHostRootNote(opened.error.text);
        return opened;
    }

    template <class Attempt, class Nowhere>
    Opened lookThrough(const std::string& name, names::Purpose purpose, Attempt attempt, Nowhere nowhere,
                       names::HostName& host) {
        if (name.find('\0') != std::string::npos) return {kNoHandle, errorOf(ENOENT), {}};
        const bool plain = names::translatesToItself(name);
        if (!plain) {
            host = names_.translate(name);
            if (host.problem != names::Outcome::found) return nameProblem(names_.lookUp(host, purpose));
        }
        Opened exact = attempt(plain ? name : host.exact, false);
        if (exact.ok() || !nowhere(exact)) return exact;
        if (plain) host = names_.translate(name);
        const names::Resolution found = names_.lookUp(host, purpose);
        // Nothing: the first attempt's error stands. The exact name itself:
        // it appeared meanwhile; a TOMCAT.BBS that another node renamed into
        // place (some network file systems do it in two steps) is tried once more.
        if (found.outcome == names::Outcome::notFound) {
            exact.hostPath = found.hostPath;
            // The name may be there in another letter case, unseen.
            if (found.unlisted.error != 0) {
                exact.error = errorOf(found.unlisted.error);
                exact.error.text += " (the directory " + found.unlisted.directory + " cannot be listed)";
            }
            return exact;
        }
        if (found.outcome == names::Outcome::found && found.hostPath == host.exact) {
            if (purpose == names::Purpose::create) return attempt(host.exact, false);
            return exact;
        }
        if (!found.ok()) return nameProblem(found);
        return attempt(found.hostPath, true);
    }

    DosNames names_;
};

}  // namespace

OsError posix::errorOf(int code) { return platform::errorOf(code); }
names::Resolution posix::resolveName(const std::string& name, names::Purpose purpose) {
    PosixDirectories directories;
    return names::resolve(name, environmentDrives(),
                          names::usesCurrentDirectory(name) ? currentDirectory() : std::string(), directories, purpose);
}

Opened posix::nameProblem(const names::Resolution& resolution) {
    return {kNoHandle, OsError{ENOENT, ErrorClass::other, names::problemText(resolution), true}, {}};
}

OsError posix::lastError() { return platform::errorOf(errno); }

OsError posix::regularFile(int fd, struct stat& st) {
    if (::fstat(fd, &st) != 0) return lastError();
    if (!S_ISREG(st.st_mode)) return notRegular();
    return {};
}

// Directories, FIFOs and devices cannot be opened as files here: refusing them
// keeps a FIFO without a writer from blocking a caller's log-on.
OsError posix::notRegular() { return OsError{EINVAL, ErrorClass::other, "not a regular file"}; }

names::DriveTable posix::environmentDrives() {
    std::vector<std::string_view> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::string_view(*entry).starts_with(names::kDriveVariablePrefix)) variables.emplace_back(*entry);
    names::DriveTable drives = names::drivesFromEnvironment(variables);
    // A folder given through a link, or relative, still holds the current
    // directory that getcwd() reports in its own terms.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string* folder = drives.folder(letter);
        if (folder == nullptr || folder->find('\0') != std::string::npos) continue;
        if (char* real = ::realpath(folder->c_str(), nullptr)) {
            drives.locate(letter, real);
            std::free(real);
        }
    }
    return drives;
}

std::string posix::currentDirectory() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr && errno == ERANGE) buffer.resize(buffer.size() * 2);
    return buffer[0] == '/' ? std::string(buffer.data()) : std::string();
}

Os& nativeOs() {
    static PosixOs os;
    return os;
}

std::string commandTail(std::span<const char* const> arguments) { return names::joinArguments(arguments); }

std::string currentDirectory() { return posix::currentDirectory(); }

std::string_view lineEnd() { return "\n"; }

}  // namespace kestrin::platform
