// A run that is interrupted: the signals that ask it to stop at several
// moments, SIGKILL, the key wait at a terminal, and a standard output that is
// full for a while or has no reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "failure/failure.hpp"
#include "support/bbs_run.hpp"
#include "support/started.hpp"

namespace kestrin::testing {
namespace {

namespace fs = std::filesystem;
using fixtures::Bbs;

const std::string kPrevious = "the previous caller's complete header\r\n";

// Waits until `reached` holds for the running kestrin; false when it ended first.
bool waitForMoment(Started& run, const std::function<bool()>& reached) {
    bool ended = false;
    waitUntil([&] { return (ended = run.ended()) || reached(); });
    return !ended && reached();
}

struct Moment {
    const char* what;
    std::function<bool(Started&, std::uint64_t)> reached;  // (run, bytes of the complete output)
    bool created;                                          // TOMCAT.BBS has been created by then
};

const std::vector<Moment> kMoments = {
    {"as soon as it takes the signal", [](Started& run, std::uint64_t) { return run.catches(SIGTERM); }, false},
    {"after the first block", [](Started& run, std::uint64_t) { return run.bytesWritten() >= (1 << 16); }, true},
    {"half way", [](Started& run, std::uint64_t size) { return run.bytesWritten() >= size / 2; }, true},
};

class SignalsE2e : public ::testing::Test {
protected:
    void SetUp() override {
        // Valgrind takes every signal itself, so /proc cannot tell when
        // kestrin does; and a process killed by SIGKILL leaves memcheck's
        // log unfinished.
        if (std::getenv("KESTRIN_UNDER_VALGRIND") != nullptr)
            GTEST_SKIP() << "under valgrind: the moments cannot be told";
        Bbs bbs = sampleBbs();
        std::string master;
        while (master.size() < (4u << 20)) master += "Last call @TCDATE@ at @TCTIME@, packer @PACKER@\r\n";
        bbs.master = master;
        fixtures::writeBbs(dir.path(), bbs);
        ASSERT_EQ(runKestrin(dir.path(), {"master.txt"}).exitCode, kExitNormal);
        completeSize = slurp(dir.path() / "CONF1/TOMCAT.BBS")->size();
        filesBefore = dir.files();
    }

    // A large run over the previous caller's TOMCAT.BBS, sent `signal` at
    // `moment`. It is stopped (SIGSTOP) at the moment first, so that the
    // signal is known to come before the last block was written, however
    // busy the machine; a run that got further is tried again.
    RunResult interrupt(const Moment& moment, int signal, const Handles& handles = {}) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            dir.write("CONF1/TOMCAT.BBS", kPrevious);
            Started run(dir.path(), {"master.txt"}, handles);
            if (!waitForMoment(run, [&] { return moment.reached(run, completeSize); })) continue;
            ::kill(run.pid(), SIGSTOP);
            waitUntil([&] { return run.ended() || run.isStopped(); });
            if (run.ended() || run.bytesWritten() >= completeSize) {
                // Too far: it may be between naming the new file and the
                // rename, where only a kill would leave that name behind.
                ::kill(run.pid(), SIGCONT);
                run.wait();
                continue;
            }
            ::kill(run.pid(), signal);
            ::kill(run.pid(), SIGCONT);
            return run.wait();
        }
        ADD_FAILURE() << "five runs ended before the moment";
        return {};
    }

    TempDir dir;
    std::uint64_t completeSize = 0;
    std::vector<std::string> filesBefore;
};

TEST_F(SignalsE2e, AStopSignalEndsTheRunLikeAFailureAtEveryMoment) {
    struct Signal {
        int number;
        const char* name;
    };
    for (const Signal signal :
         {Signal{SIGINT, "SIGINT"}, Signal{SIGTERM, "SIGTERM"}, Signal{SIGHUP, "SIGHUP"}, Signal{SIGQUIT, "SIGQUIT"}}) {
        for (const Moment& moment : kMoments) {
            SCOPED_TRACE(std::string(signal.name) + " " + moment.what);
            const RunResult result = interrupt(moment, signal.number);
            EXPECT_EQ(result.exitCode, kExitFailure);
            EXPECT_EQ(result.signal, 0);
            EXPECT_EQ(result.out, startLines());
            EXPECT_EQ(diagnosticProblem(result.err, {std::string("stopped by ") + signal.name}), "");
            const std::string left = *slurp(dir.path() / "CONF1/TOMCAT.BBS");
            if (moment.created)
                EXPECT_EQ(left, "") << "never partly written";
            else
                EXPECT_TRUE(left.empty() || left == kPrevious) << left.size() << " bytes";
            EXPECT_EQ(entriesOf(dir.path() / "CONF1"), std::vector<std::string>{"TOMCAT.BBS"});
            EXPECT_EQ(dir.files(), filesBefore);
        }
    }
}

TEST_F(SignalsE2e, ASignalIgnoredAtTheStartStaysIgnored) {
    const RunResult result = interrupt(kMoments.back(), SIGHUP, Handles{.ignoring = {SIGHUP}});
    EXPECT_EQ(result.exitCode, kExitNormal);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS")->size(), completeSize);
}

TEST_F(SignalsE2e, SigkillLeavesThePreviousFileAndNothingElse) {
    const RunResult result = interrupt(kMoments.back(), SIGKILL);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), kPrevious);
    EXPECT_EQ(entriesOf(dir.path() / "CONF1"), std::vector<std::string>{"TOMCAT.BBS"})
        << "the new file had no name yet";
}

// A pseudo-terminal as the caller's console: its settings, and what kestrin
// shows on it.
class Terminal {
public:
    Terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Terminal() {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    bool usable() const { return slave_ >= 0; }
    int slave() const { return slave_; }
    termios settings() const {
        termios t{};
        ::tcgetattr(master_, &t);
        return t;
    }
    // What was shown so far.
    const std::string& shown() {
        char bytes[4096];
        for (ssize_t n; (n = ::read(master_, bytes, sizeof bytes)) > 0;)
            shown_.append(bytes, static_cast<std::size_t>(n));
        return shown_;
    }
    void type(const std::string& keys) const {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    void nonBlocking() const { ::fcntl(master_, F_SETFL, O_NONBLOCK); }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string shown_;
};

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// A master whose second line is too long once expanded: the failure report.
const std::string kTooLongOnceExpanded = "first\r\n" + std::string(32752, 'x') + "@PACKER@\r\n";

TEST(KeyWaitE2e, CtrlCIsAKeyAndAStopSignalEndsTheWaitTheTerminalGetsItsSettingsBack) {
    struct Case {
        const char* what;
        std::function<void(const Terminal&, int pid)> act;
        const char* onStderr;
    };
    const std::vector<Case> cases = {
        {"Ctrl-C typed", [](const Terminal& t, int) { t.type("\x03"); }, "32767"},
        {"Ctrl-\\ typed", [](const Terminal& t, int) { t.type("\x1c"); }, "32767"},
        {"SIGTERM", [](const Terminal&, int pid) { ::kill(pid, SIGTERM); }, "; then stopped by SIGTERM"},
        {"SIGHUP", [](const Terminal&, int pid) { ::kill(pid, SIGHUP); }, "; then stopped by SIGHUP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Terminal terminal;
        if (!terminal.usable()) GTEST_SKIP() << "no pseudo-terminal here";
        terminal.nonBlocking();
        const termios before = terminal.settings();
        TempDir dir;
        Bbs bbs = sampleBbs();
        bbs.master = kTooLongOnceExpanded;
        fixtures::writeBbs(dir.path(), bbs);
        dir.write("CONF1/TOMCAT.BBS", kPrevious);
        Started run(dir.path(), {"master.txt"}, Handles{terminal.slave(), terminal.slave(), -1, true});
        // The prompt is shown, then the terminal set for one key.
        ASSERT_TRUE(waitForMoment(run, [&] {
            return terminal.shown().find("Hit any key to return to system") != std::string::npos &&
                   !(terminal.settings().c_lflag & ICANON);
        }));
        c.act(terminal, run.pid());
        const RunResult result = run.wait();
        EXPECT_EQ(result.exitCode, kExitFailure);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(diagnosticProblem(result.err, {"master file", c.onStderr}), "");
        EXPECT_TRUE(sameSettings(terminal.settings(), before)) << "the terminal's settings are restored";
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "");
    }
}

// Typed-ahead keys (the caller's impatience while the door ran) must not
// answer the prompt they never saw.
TEST(KeyWaitE2e, KeysTypedBeforeThePromptDoNotEndTheWait) {
    Terminal terminal;
    if (!terminal.usable()) GTEST_SKIP() << "no pseudo-terminal here";
    terminal.nonBlocking();
    TempDir dir;
    Bbs bbs = sampleBbs();
    bbs.master = kTooLongOnceExpanded;
    fixtures::writeBbs(dir.path(), bbs);
    terminal.type("typed ahead\r");
    Started run(dir.path(), {"master.txt"}, Handles{terminal.slave(), terminal.slave(), -1, true});
    ASSERT_TRUE(waitForMoment(run,
                              [&] {
                                  return terminal.shown().find("Hit any key to return to system") !=
                                             std::string::npos &&
                                         !(terminal.settings().c_lflag & ICANON);
                              }))
        << "ended before the wait: " << terminal.shown();
    waitUntil([&] { return run.ended(); }, 0.5);
    EXPECT_FALSE(run.ended()) << "a key typed before the prompt ended the wait";
    terminal.type("k");
    const RunResult result = run.wait();
    EXPECT_EQ(result.exitCode, kExitFailure);
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "");
}

// A reader of standard output that went away must not kill the run: the
// complete TOMCAT.BBS, exit 1 and the one stderr line.
TEST(StandardOutputE2e, APipeWithoutReaderEndsTheRunWithTheConsoleEnding) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ::close(pipe[0]);
    TempDir dir;
    fixtures::writeBbs(dir.path(), sampleBbs());
    Started run(dir.path(), {"master.txt"}, Handles{-1, pipe[1], -1, false});
    ::close(pipe[1]);
    const RunResult result = run.wait();
    EXPECT_EQ(result.signal, 0) << "killed by a signal";
    EXPECT_EQ(result.exitCode, kExitFailure);
    EXPECT_EQ(result.err, stderrLine("kestrin: standard output: cannot write: Broken pipe"));
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), kSampleOutput);
}

TEST(StandardOutputE2e, ANonBlockingPipeThatIsFullForAWhileIsWaitedFor) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(pipe[1], F_SETFL, O_NONBLOCK), 0);
    std::string filler;
    for (const std::string block(4096, 'f'); ::write(pipe[1], block.data(), block.size()) > 0;) filler += block;
    for (const std::string byte(1, 'f'); ::write(pipe[1], byte.data(), 1) > 0;) filler += byte;

    TempDir dir;
    fixtures::writeBbs(dir.path(), sampleBbs());
    Started run(dir.path(), {"master.txt"}, Handles{-1, pipe[1], -1, false});
    ::close(pipe[1]);
    // Let it find the pipe full and wait (where /proc tells; else a moment).
    const long waitSyscalls[] = {SYS_ppoll, SYS_poll};
    waitUntil(
        [&] {
            const long in = run.waitingIn();
            return run.ended() || in == waitSyscalls[0] || in == waitSyscalls[1];
        },
        2);
    std::string drained;
    char bytes[65536];
    for (ssize_t n; (n = ::read(pipe[0], bytes, sizeof bytes)) > 0;) drained.append(bytes, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    const RunResult result = run.wait();
    EXPECT_EQ(result.exitCode, kExitNormal) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(drained, filler + startLines());
}

}  // namespace
}  // namespace kestrin::testing
