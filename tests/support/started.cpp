/*
 * Runs a program as a forked child that a test can watch, signal and reap. The constructor sets up
 * the handles, directory, terminal and signals inside the child, then replaces it with the
 * program; outputs without a handle go to files under capture_. ended() and wait() share reaped_
 * and status_, so that the child is reaped once and its status stays readable afterwards. The
 * /proc readers go by pid_ and are meant for the time before that.
 */
#include "support/started.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string_view>

#include "support/exec_arguments.hpp"

namespace kestrin::testing {
namespace fs = std::filesystem;

Started::Started(const fs::path& directory, const std::vector<std::string>& arguments, Handles handles,
                 const std::vector<std::string>& environment)
    : Started(KESTRIN_BINARY, directory, arguments, handles, environment) {}

Started::Started(const std::string& program, const fs::path& directory, const std::vector<std::string>& arguments,
                 Handles handles, const std::vector<std::string>& environment) {
    const fs::path outFile = capture_.path() / "stdout";
    const fs::path errFile = capture_.path() / "stderr";
    // Built before the fork, so that the child need not allocate memory for it between fork and
    // execve.
    const ExecArguments exec(program, arguments, environment);

    pid_ = ::fork();
    // The throw leaves the object unconstructed, so the destructor does not run and kill does not
    // get -1, which would mean every process.
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int in = handles.in >= 0 ? handles.in : ::open("/dev/null", O_RDONLY);
        int out = handles.out >= 0 ? handles.out : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = handles.err >= 0 ? handles.err : ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit rather than a throw: the child must not unwind into the test's code or flush its
        // copied stdio buffers.
        if (in < 0 || out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
        // Only a session leader can acquire a controlling terminal, so setsid comes first.
        if (handles.terminal && (::setsid() < 0 || ::ioctl(in, TIOCSCTTY, 0) != 0)) ::_exit(127);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(signal, SIG_DFL);
        // After the defaults, since a signal can be in both lists.
        for (const int signal : handles.ignoring) std::signal(signal, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(exec.argv()[0], exec.argv(), exec.envp());
        ::_exit(127);
    }
}

Started::~Started() {
    // A reaped pid may already belong to another process.
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    wait();
}

bool Started::ended() {
    if (reaped_) return true;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done != pid_) return false;
    reaped_ = true;
    // Kept for wait(), as the kernel reports an ended child only once.
    status_ = status;
    return true;
}

RunResult Started::wait() {
    if (!reaped_) {
        // A signal handled by the test can interrupt waitpid while the child still runs.
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
    RunResult result;
    if (WIFEXITED(status_)) result.exitCode = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
    result.out = slurp(capture_.path() / "stdout").value_or("");
    result.err = slurp(capture_.path() / "stderr").value_or("");
    return result;
}

namespace {
std::string procFile(int pid, const char* name) {
    return slurp("/proc/" + std::to_string(pid) + "/" + name).value_or("");
}
}  // namespace

bool Started::catches(int signal) const {
    const std::string status = procFile(pid_, "status");
    const std::size_t at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    // A hexadecimal mask with signal n at bit n - 1: SIGTERM, 15, is bit 14, so a mask of 4000
    // catches it.
    const std::uint64_t mask = std::stoull(status.substr(at + 7), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
}

std::uint64_t Started::bytesWritten() const {
    const std::string io = procFile(pid_, "io");
    const std::size_t at = io.find("wchar:");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 6));
}

long Started::waitingIn() const {
    const std::string syscall = procFile(pid_, "syscall");
    // Text such as "running", or a leading minus sign, means no system call.
    if (syscall.empty() || !std::isdigit(static_cast<unsigned char>(syscall[0]))) return -1;
    return std::stol(syscall);
}

bool Started::isStopped() const {
    const std::string status = procFile(pid_, "status");
    return status.find("State:\tT") != std::string::npos;
}

}  // namespace kestrin::testing
