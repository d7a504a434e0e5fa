// Running the built kestrin binary in a fresh temporary directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "failure/failure.hpp"

namespace kestrin::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes, unless the test has failed: then
// it is kept and its path printed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to `relative` (parent directories are created).
    void write(const std::string& relative, const std::string& bytes) const;
    // The file's bytes, or nothing when it does not exist.
    std::optional<std::string> read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    // Every regular file below the directory, as relative paths, sorted.
    std::vector<std::string> files() const;

private:
    std::filesystem::path path_;
};

struct RunResult {
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, if any
    std::string out;    // standard output bytes
    std::string err;    // standard error bytes
};

// Runs `program` with `arguments` (each one argv entry) in `directory`, with
// standard input from /dev/null and both outputs captured outside it. The
// environment is the test's, without drive variables (KESTRIN_DRIVE_...),
// and with the "NAME=VALUE" entries of `environment`.
RunResult runProgram(const std::string& program, const std::filesystem::path& directory,
                     const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});
// The same for the kestrin binary built here.
RunResult runKestrin(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment = {});

// Where a started kestrin's standard handles lead: a descriptor of the test's
// (kept open by it), or -1 for the default (input from /dev/null, outputs
// captured). With `terminal`, standard input is made its controlling terminal.
// It starts with no signal blocked and every signal at its default action,
// whatever the test inherited (a shell's background job ignores SIGINT),
// but those of `ignoring`, which are ignored as under nohup.
struct Handles {
    int in = -1;
    int out = -1;
    int err = -1;
    bool terminal = false;
    std::vector<int> ignoring = {};
};

// kestrin running in the background, with the environment runKestrin
// gives it; killed and reaped when the object goes before wait() was called.
class Started {
public:
    Started(const std::filesystem::path& directory, const std::vector<std::string>& arguments, Handles handles = {},
            const std::vector<std::string>& environment = {});
    // The same for another program.
    Started(const std::string& program, const std::filesystem::path& directory,
            const std::vector<std::string>& arguments, Handles handles, const std::vector<std::string>& environment);
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    int pid() const { return pid_; }
    // Waits for the end; standard output is empty where it was not captured.
    RunResult wait();
    // Whether it has ended, without waiting (then wait() returns at once).
    bool ended();

    // What /proc tells about it while it runs (Linux): whether it has a
    // handler for `signal`, how many bytes it has written, and the system
    // call it waits in (-1 when running or unknown).
    bool catches(int signal) const;
    std::uint64_t bytesWritten() const;
    long waitingIn() const;
    bool isStopped() const;  // by SIGSTOP

private:
    TempDir capture_;
    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// Polls `condition` every 100 microseconds until it holds (true) or
// `seconds` have passed (false).
bool waitUntil(const std::function<bool()>& condition, double seconds = 10);

// The two lines every run starts with, CR LF after each.
std::string startLines();

}  // namespace kestrin::testing
