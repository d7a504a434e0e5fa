/*
 * Runs programs for the tests with fork and exec, and answers the host questions for POSIX.
 * runKestrin splits the configured command into a program and its leading arguments and passes
 * them to runProgram. There the child's outputs go to files in a temporary directory, which are
 * read back once the child has been waited for, so a child with much output cannot stall on a full
 * pipe.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "support/e2e.hpp"
#include "support/exec_arguments.hpp"
#include "support/host.hpp"

namespace kestrin::testing {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> kestrinCommand() {
    // Unset and empty both mean the built binary. The value is split at white space and quotes
    // mean nothing, so a path with a space in it becomes two words.
    if (const char* command = std::getenv("KESTRIN_COMMAND"); command && *command) {
        std::vector<std::string> words;
        std::istringstream in(command);
        for (std::string word; in >> word;) words.push_back(word);
        return words;
    }
    return {KESTRIN_BINARY};
}

}  // namespace

RunResult runKestrin(const fs::path& directory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
    std::vector<std::string> command = kestrinCommand();
    // Paths in the command are the test's, not the run directory's.
    for (std::string& word : command)
        if (word.find('/') != std::string::npos) word = fs::absolute(word).string();
    // With the command "wine build/k.exe" and the argument "A", the program is "wine" and its
    // arguments are the absolute path of build/k.exe, then "A".
    const std::string program = command.front();
    command.erase(command.begin());
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(program, directory, command, environment);
}

// A program named without a slash is looked for on the PATH ("wine").
RunResult runProgram(const std::string& program, const fs::path& directory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
    TempDir capture;
    const fs::path outFile = capture.path() / "stdout";
    const fs::path errFile = capture.path() / "stderr";
    // Built before the fork, so that the child has nothing to allocate and goes straight to system
    // calls.
    const ExecArguments exec(program, arguments, environment);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The opens come before the chdir, so a relative capture path still resolves against the
        // test's directory.
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit code 127 stands for a failed setup as well as a failed exec. _exit keeps the child
        // from flushing stdio buffers and running exit handlers it copied from the test.
        if (in < 0 || out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execvpe(exec.argv()[0], exec.argv(), exec.envp());
        ::_exit(127);
    }
    int status = 0;
    // A signal to the test may interrupt the wait, which is then taken up again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult result;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = slurp(outFile).value_or("");
    result.err = slurp(errFile).value_or("");
    return result;
}

namespace host {

std::string_view notPosix() { return {}; }

std::vector<std::string> nonFiles(const fs::path& dir) {
    const fs::path fifo = dir / "FIFO";
    ::mkfifo(fifo.c_str(), 0600);  // no writer: opening it must not block
    return {fifo.string(), "/dev/zero", "/dev/null"};
}

std::vector<std::string> outputDevices() { return {"/dev/full", "/dev/null"}; }

std::string missingText(Missing) { return std::strerror(ENOENT); }

bool makeFifo(const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

std::shared_ptr<void> holdOpenForWriting(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    // Without LOCK_NB this waits until any other holder lets go of its lock.
    if (::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot lock " + path.string());
    }
    // The pointer is null but still owns the deleter, so callers must not test it for null.
    // Closing the descriptor also drops the lock.
    return std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); });
}

std::string noSymbolicLinks(const fs::path&) { return {}; }

// POSIX lets a file be renamed over while it is open, so a plain read shares.
std::optional<std::string> readSharing(const fs::path& path) { return slurp(path); }

int nodesAtOnce() { return 50; }

}  // namespace host
}  // namespace kestrin::testing
