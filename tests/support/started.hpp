// kestrin started in the background, for the tests that act on it while it
// runs: signals, terminals, pipes (POSIX only: fork, /proc).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace kestrin::testing {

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

}  // namespace kestrin::testing
