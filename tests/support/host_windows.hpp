// Windows-only helpers for the Windows tests: code-page conversion, raw
// command lines, and a second process that holds files open.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows_api.hpp"
#include "support/e2e.hpp"

namespace kestrin::testing::windows {

// UTF-16 from bytes of the OEM code page (the one kestrin's names are in),
// and back.
std::wstring fromOem(std::string_view bytes);
std::string toOem(std::wstring_view text);

// The system's message for an error code, as kestrin reports it.
std::string systemText(DWORD code);

// The start of the command line that runs kestrin: $KESTRIN_COMMAND as
// written, else the kestrin.exe beside this test program, quoted.
std::wstring kestrinCommandLine();
// A program built beside this test program.
std::filesystem::path besideTests(const wchar_t* name);

// Runs the whole command line (the program's name included, exactly as
// given) in `directory`, standard input from NUL, both outputs captured.
RunResult runCommandLine(const std::filesystem::path& directory, const std::wstring& commandLine);

// The same, in the background, created with `flags` (CREATE_NEW_PROCESS_GROUP
// ...); ended and waited for when the object goes before wait() was called.
// With `atConsole`, standard input and output are the test's console
// (CONIN$, CONOUT$) and only standard error is captured.
class Running {
public:
    Running(const std::filesystem::path& directory, const std::wstring& commandLine, DWORD flags = 0,
            bool atConsole = false);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    DWORD pid() const { return pid_; }
    bool ended() const;
    RunResult wait();

private:
    TempDir capture_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    bool waited_ = false;
};

// A process of its own that opens `files` for reading and writing with the
// given sharing, as a BBS keeps its files open, until the object goes.
class Holder {
public:
    enum class Share { readWrite, all, none };
    Holder(const std::vector<std::filesystem::path>& files, Share share);
    ~Holder();
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

private:
    HANDLE process_ = nullptr;
    HANDLE input_ = nullptr;  // closing it lets the holder end
};

// The Unix name of a Windows path when running under Wine, else empty.
std::string unixNameUnderWine(const std::filesystem::path& path);

}  // namespace kestrin::testing::windows
