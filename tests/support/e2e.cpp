#include "support/e2e.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "app/messages.hpp"

namespace kestrin::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kestrin-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // What a failed test ran on is kept for a look.
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "kept the temporary directory of a failed test: %s\n", path_.c_str());
        return;
    }
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
    const fs::path target = path_ / relative;
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + target.string());
}

std::optional<std::string> TempDir::read(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool TempDir::exists(const std::string& relative) const { return fs::exists(path_ / relative); }

std::vector<std::string> TempDir::files() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(path_))
        if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), path_).string());
    std::sort(found.begin(), found.end());
    return found;
}

namespace {
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
}  // namespace

Started::Started(const fs::path& directory, const std::vector<std::string>& arguments, Handles handles,
                 const std::vector<std::string>& environment)
    : Started(KESTRIN_BINARY, directory, arguments, handles, environment) {}

Started::Started(const std::string& program, const fs::path& directory, const std::vector<std::string>& arguments,
                 Handles handles, const std::vector<std::string>& environment) {
    const fs::path outFile = capture_.path() / "stdout";
    const fs::path errFile = capture_.path() / "stderr";
    std::vector<std::string> argvStore;
    argvStore.push_back(program);
    argvStore.insert(argvStore.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with("KESTRIN_DRIVE_")) envStore.emplace_back(*entry);
    envStore.insert(envStore.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int in = handles.in >= 0 ? handles.in : ::open("/dev/null", O_RDONLY);
        int out = handles.out >= 0 ? handles.out : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = handles.err >= 0 ? handles.err : ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
        if (handles.terminal && (::setsid() < 0 || ::ioctl(in, TIOCSCTTY, 0) != 0)) ::_exit(127);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(signal, SIG_DFL);
        for (const int signal : handles.ignoring) std::signal(signal, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

Started::~Started() {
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
    status_ = status;
    return true;
}

RunResult Started::wait() {
    if (!reaped_) {
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
    RunResult result;
    if (WIFEXITED(status_)) result.exitCode = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
    result.out = slurp(capture_.path() / "stdout");
    result.err = slurp(capture_.path() / "stderr");
    return result;
}

namespace {
std::string procFile(int pid, const char* name) { return slurp("/proc/" + std::to_string(pid) + "/" + name); }
}  // namespace

bool Started::catches(int signal) const {
    const std::string status = procFile(pid_, "status");
    const std::size_t at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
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
    if (syscall.empty() || !std::isdigit(static_cast<unsigned char>(syscall[0]))) return -1;
    return std::stol(syscall);
}

bool Started::isStopped() const {
    const std::string status = procFile(pid_, "status");
    return status.find("State:\tT") != std::string::npos;
}

bool waitUntil(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

RunResult runProgram(const std::string& program, const fs::path& directory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
    return Started(program, directory, arguments, {}, environment).wait();
}

RunResult runKestrin(const fs::path& directory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
    return runProgram(KESTRIN_BINARY, directory, arguments, environment);
}

std::string startLines() { return std::string(kVersionLine) + "\r\n" + std::string(kNoticeLine) + "\r\n"; }

}  // namespace kestrin::testing
