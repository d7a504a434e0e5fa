// kestrin.exe stopped from its console (Ctrl-C, Ctrl-Break), and a
// TOMCAT.BBS another program holds open while it is to be replaced.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "failure/failure.hpp"
#include "support/bbs_run.hpp"
#include "support/host_windows.hpp"

namespace kestrin::testing {
namespace {

namespace fs = std::filesystem;
using fixtures::Bbs;
using Share = windows::Holder::Share;

const std::string kPrevious = "the previous caller's complete header\r\n";

// Whether the new TOMCAT.BBS is being written beside the old one.
bool replacing(const fs::path& conference) { return entriesOf(conference).size() > 1; }

// A console that the test and the kestrin it starts share. Under Wine a
// program started outside a console has one it cannot list or send events
// in, so it takes a new one; once.
bool haveConsole() {
    static const bool have = [] {
        DWORD processes[1];
        if (::GetConsoleProcessList(processes, 1) > 0) return true;
        const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
        const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
        ::FreeConsole();
        const bool made = ::AllocConsole() != 0;
        // The test's own output stays where it went.
        ::SetStdHandle(STD_INPUT_HANDLE, in);
        ::SetStdHandle(STD_OUTPUT_HANDLE, out);
        ::SetStdHandle(STD_ERROR_HANDLE, err);
        return made;
    }();
    return have;
}

// The test itself lets Ctrl-C pass by; kestrin, started in its console,
// takes it as well.
BOOL WINAPI ignoreHere(DWORD event) { return event == CTRL_C_EVENT; }

class ConsoleStopE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveConsole()) GTEST_SKIP() << "no console to send the events in";
        Bbs bbs = sampleBbs();
        std::string master;
        while (master.size() < (64u << 20)) master += "Last call @TCDATE@ at @TCTIME@, packer @PACKER@\r\n";
        bbs.master = master;
        fixtures::writeBbs(dir.path(), bbs);
        dir.write("CONF1/TOMCAT.BBS", kPrevious);
        filesBefore = dir.files();
    }

    // A large run over the previous caller's TOMCAT.BBS, sent `event` while
    // it writes the new one; a run that ended first is tried again.
    std::optional<RunResult> interrupt(DWORD event) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            dir.write("CONF1/TOMCAT.BBS", kPrevious);
            // Ctrl-Break reaches one process group; Ctrl-C only the whole console.
            windows::Running run(dir.path(), windows::kestrinCommandLine() + L" master.txt",
                                 event == CTRL_BREAK_EVENT ? CREATE_NEW_PROCESS_GROUP : 0);
            waitUntil([&] { return run.ended() || replacing(dir.path() / "CONF1"); }, 20);
            if (run.ended()) continue;
            if (!::GenerateConsoleCtrlEvent(event, event == CTRL_BREAK_EVENT ? run.pid() : 0)) {
                sendError = ::GetLastError();
                return std::nullopt;
            }
            RunResult result = run.wait();
            if (result.exitCode == kExitNormal) continue;  // the event came too late
            return result;
        }
        ADD_FAILURE() << "five runs ended before the event";
        return RunResult{};
    }

    // The event during the copy: exit 1, the event on stderr, TOMCAT.BBS
    // empty and nothing else left.
    void expectStopped(DWORD event, const std::string& name) {
        ::SetConsoleCtrlHandler(ignoreHere, TRUE);
        const std::optional<RunResult> result = interrupt(event);
        ::SetConsoleCtrlHandler(ignoreHere, FALSE);
        // Wine sends Ctrl-Break to no process group.
        if (!result) GTEST_SKIP() << "this system did not send " << name << ": " << windows::systemText(sendError);
        EXPECT_EQ(result->exitCode, kExitFailure);
        EXPECT_EQ(result->out, startLines());
        EXPECT_EQ(diagnosticProblem(result->err, {"stopped by " + name}), "");
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "") << "never partly written, never the previous caller's";
        EXPECT_EQ(entriesOf(dir.path() / "CONF1"), std::vector<std::string>{"TOMCAT.BBS"}) << "no temporary remains";
        EXPECT_EQ(dir.files(), filesBefore);
    }

    TempDir dir;
    std::vector<std::string> filesBefore;
    DWORD sendError = 0;
};

TEST_F(ConsoleStopE2e, CtrlCDuringTheCopyEndsTheRunLikeAFailure) { expectStopped(CTRL_C_EVENT, "Ctrl-C"); }

TEST_F(ConsoleStopE2e, CtrlBreakToItsProcessGroupDuringTheCopyEndsTheRunLikeAFailure) {
    expectStopped(CTRL_BREAK_EVENT, "Ctrl-Break");
}

// What the test's console shows, all of its screen buffer, which is then
// cleared.
std::wstring takeScreen() {
    HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::wstring text;
    if (out != INVALID_HANDLE_VALUE && ::GetConsoleScreenBufferInfo(out, &info)) {
        const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        text.resize(cells);
        DWORD n = 0;
        ::ReadConsoleOutputCharacterW(out, text.data(), cells, COORD{0, 0}, &n);
        text.resize(n);
    }
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    return text;
}

void clearScreen() {
    HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (out != INVALID_HANDLE_VALUE && ::GetConsoleScreenBufferInfo(out, &info)) {
        DWORD n = 0;
        const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        ::FillConsoleOutputCharacterW(out, L' ', cells, COORD{0, 0}, &n);
        ::SetConsoleCursorPosition(out, COORD{0, 0});
    }
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
}

// Ctrl-C typed at "Hit any key to return to system", as the console's
// input record of the key: with processed input (the console's default) it
// would be the Ctrl-C event, which would end the wait as a stop.
TEST(KeyWaitAtTheConsoleE2e, CtrlCIsAKeyAndTheConsoleGetsItsModeBack) {
    if (!haveConsole()) GTEST_SKIP() << "no console to run at";
    TempDir dir;
    Bbs bbs = sampleBbs();
    bbs.master = "first\r\n" + std::string(32752, 'x') + "@PACKER@\r\n";  // too long once expanded
    fixtures::writeBbs(dir.path(), bbs);
    dir.write("CONF1/TOMCAT.BBS", kPrevious);
    HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    DWORD before = 0;
    if (!::GetConsoleMode(in, &before)) {
        ::CloseHandle(in);
        // Wine's, made without a terminal.
        GTEST_SKIP() << "this console has no input buffer";
    }
    // The console's default.
    before |= ENABLE_PROCESSED_INPUT;
    ASSERT_TRUE(::SetConsoleMode(in, before));
    clearScreen();
    windows::Running run(dir.path(), windows::kestrinCommandLine() + L" master.txt", 0, true);
    // The prompt is shown, then processed input is off for the one key.
    const bool prompted = waitUntil(
        [&] {
            DWORD mode = 0;
            return run.ended() || (takeScreen().find(L"Hit any key to return to system") != std::wstring::npos &&
                                   ::GetConsoleMode(in, &mode) && !(mode & ENABLE_PROCESSED_INPUT));
        },
        20);
    ASSERT_TRUE(prompted && !run.ended()) << "no key wait at the console";
    INPUT_RECORD keys[2] = {};
    for (int i = 0; i < 2; ++i) {
        keys[i].EventType = KEY_EVENT;
        keys[i].Event.KeyEvent.bKeyDown = i == 0;
        keys[i].Event.KeyEvent.wRepeatCount = 1;
        keys[i].Event.KeyEvent.wVirtualKeyCode = 'C';
        keys[i].Event.KeyEvent.uChar.UnicodeChar = 3;
        keys[i].Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    }
    DWORD written = 0;
    ::SetConsoleCtrlHandler(ignoreHere, TRUE);
    ASSERT_TRUE(::WriteConsoleInputW(in, keys, 2, &written));
    const RunResult result = run.wait();
    ::SetConsoleCtrlHandler(ignoreHere, FALSE);
    DWORD after = 0;
    ::GetConsoleMode(in, &after);
    ::CloseHandle(in);
    EXPECT_EQ(result.exitCode, kExitFailure);
    EXPECT_EQ(diagnosticProblem(result.err, {"master file", "32767"}), "");
    EXPECT_EQ(result.err.find("stopped by"), std::string::npos) << result.err;
    EXPECT_EQ(after, before) << "the console's mode is restored";
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "");
}

// A holder that shares deleting lets the run begin; the move over the file
// it holds is refused (under Wine for any open file) until it lets go.
TEST(HeldTomcatBbsE2e, ATomcatBbsHeldOpenIsReplacedOnceLetGo) {
    TempDir dir;
    fixtures::writeBbs(dir.path(), sampleBbs());
    dir.write("CONF1/TOMCAT.BBS", kPrevious);
    std::optional<windows::Holder> holder(std::in_place, std::vector{dir.path() / "CONF1/TOMCAT.BBS"}, Share::all);
    windows::Running run(dir.path(), windows::kestrinCommandLine() + L" MASTER.TXT");
    // The new file is complete at once; it waits for the holder to let go.
    ASSERT_TRUE(waitUntil([&] { return run.ended() || replacing(dir.path() / "CONF1"); }, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const bool waited = !run.ended();
    holder.reset();
    const RunResult result = run.wait();
    EXPECT_EQ(result.exitCode, kExitNormal) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), kSampleOutput);
    EXPECT_EQ(entriesOf(dir.path() / "CONF1"), std::vector<std::string>{"TOMCAT.BBS"});
    if (!waited) GTEST_SKIP() << "this system moves a file over one held open: nothing to wait for";
}

// Held all along, TOMCAT.BBS stays as the holder sees it, whether the holder
// keeps the run from starting (no delete sharing: found before any work) or
// refuses only the move; in the latter case it lets go just after the run
// gave up, when no empty file may take the complete one's place.
TEST(HeldTomcatBbsE2e, ATomcatBbsHeldAllAlongStaysAsItWasAndTheRunFails) {
    struct Case {
        const char* what;
        Share share;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"without delete sharing", Share::readWrite, "cannot create: it is held open by another program"},
        {"sharing deleting", Share::all, "cannot put in place: it is held open by another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fixtures::writeBbs(dir.path(), sampleBbs());
        dir.write("CONF1/TOMCAT.BBS", kPrevious);
        std::optional<windows::Holder> holder(std::in_place, std::vector{dir.path() / "CONF1/TOMCAT.BBS"}, c.share);
        windows::Running run(dir.path(), windows::kestrinCommandLine() + L" MASTER.TXT");
        const bool started = waitUntil([&] { return run.ended() || replacing(dir.path() / "CONF1"); }, 20);
        if (c.share == Share::all && started && !run.ended()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            holder.reset();
        }
        const RunResult result = run.wait();
        if (result.exitCode == kExitNormal) GTEST_SKIP() << "this system moves a file over one held open";
        EXPECT_EQ(result.exitCode, kExitFailure);
        EXPECT_EQ(diagnosticProblem(result.err, {"TOMCAT.BBS", c.reason, "waited 1 s"}), "");
        if (c.share == Share::readWrite) {
            EXPECT_EQ(result.out, startLines() + "Unable to open CONF1/TOMCAT.BBS\r\n") << "before any work";
        }
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), kPrevious) << "it is not left empty either";
        EXPECT_EQ(entriesOf(dir.path() / "CONF1"), std::vector<std::string>{"TOMCAT.BBS"});
    }
}

}  // namespace
}  // namespace kestrin::testing
