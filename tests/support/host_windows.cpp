/*
 * Starts child processes for the Windows tests and gives the Windows side of the helpers in the
 * host namespace. runKestrin and runProgram build one UTF-16 command line, which goes through
 * runCommandLine into a Running; that object sends the child's output to files in its own
 * temporary directory, and wait() reads them back once the child has ended. Running and Holder
 * both launch through start(), which repeats a launch that failed for a passing reason, and both
 * keep the process handle until their destructor. Text passes between bytes and UTF-16 in the OEM
 * code page.
 */
#include "support/host_windows.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "support/host.hpp"

namespace kestrin::testing {
namespace fs = std::filesystem;

namespace windows {

// The first call has no buffer and only returns the length, the second fills the string. Empty
// input returns early because MultiByteToWideChar treats a length of zero as an error. Passing the
// size keeps a terminating NUL out of the count.
std::wstring fromOem(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    const int n = ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, text.data(), n);
    return text;
}

// Measures and then fills, like fromOem. With the last two arguments null, a character the code
// page lacks becomes the system's default character.
std::string toOem(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::WideCharToMultiByte(CP_OEMCP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_OEMCP, 0, text.data(), size, bytes.data(), n, nullptr, nullptr);
    return bytes;
}

std::string systemText(DWORD code) {
    wchar_t text[512];
    // Without IGNORE_INSERTS a message containing %1 would look for arguments, and none are
    // passed. The width mask turns the message's own line breaks into blanks, which leaves one at
    // the end.
    DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                         nullptr, code, 0, text, 512, nullptr);
    while (n > 0 && (text[n - 1] == L' ' || text[n - 1] == L'.' || text[n - 1] == L'\r' || text[n - 1] == L'\n')) --n;
    // "Access is denied. " has become "Access is denied" here. With no message for the code, n is
    // 0 and the result is empty.
    return toOem(std::wstring_view(text, n));
}

// Starts from the path of the running executable, so the result does not depend on the working
// directory.
fs::path besideTests(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, n)).parent_path() / name;
}

std::wstring kestrinCommandLine() {
    // A variable set to nothing counts as unset. Its value gets no quotes, so it may hold a
    // program followed by arguments.
    if (const wchar_t* command = ::_wgetenv(L"KESTRIN_COMMAND"); command && *command) return command;
    return L"\"" + besideTests(L"kestrin.exe").wstring() + L"\"";
}

namespace {

// Handles only the child gets: inheritable, and closed here once it started.
SECURITY_ATTRIBUTES inheritable() { return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

HANDLE openForChild(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa = inheritable();
    HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
    return h;
}

// The command line is taken by value because CreateProcessW may write into the buffer it is given.
// The caller keeps its three handles and must close the returned process handle; a null directory
// means the child starts in the test's own.
PROCESS_INFORMATION start(std::wstring commandLine, const fs::path* directory, HANDLE in, HANDLE out, HANDLE err,
                          DWORD flags = 0) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // A loaded Wine now and then loses a child before any of its program ran
    // (error 1359), and a system short of quota for a moment refuses one
    // (1816): a few more tries, a moment apart, noted on standard error.
    for (int attempt = 1;; ++attempt) {
        // With no application name, the program is taken from the start of the command line, hence
        // the quotes around paths. TRUE lets the child inherit handles, without which the
        // redirected standard handles would mean nothing to it.
        if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                             directory ? directory->c_str() : nullptr, &startup, &process))
            break;
        const DWORD error = ::GetLastError();
        // Any other error throws at once. The waits between tries are 100, 200, 300 and 400 ms, so
        // a launch that keeps failing gives up after about a second, on the fifth try.
        if ((error != ERROR_INTERNAL_ERROR && error != ERROR_NOT_ENOUGH_QUOTA) || attempt == 5)
            throw std::runtime_error("cannot start a process, error " + std::to_string(error) + " (try " +
                                     std::to_string(attempt) + ")");
        std::fprintf(stderr, "a process did not start, error %lu: starting it again\n", error);
        ::Sleep(100 * attempt);
    }
    ::CloseHandle(process.hThread);
    return process;
}

}  // namespace

RunResult runCommandLine(const fs::path& directory, const std::wstring& commandLine) {
    return Running(directory, commandLine).wait();
}

Running::Running(const fs::path& directory, const std::wstring& commandLine, DWORD flags, bool atConsole) {
    HANDLE in =
        openForChild(atConsole ? L"CONIN$" : L"NUL", GENERIC_READ | (atConsole ? GENERIC_WRITE : 0), OPEN_EXISTING);
    HANDLE out = atConsole ? openForChild(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING)
                           : openForChild(capture_.path() / "stdout", GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = openForChild(capture_.path() / "stderr", GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    // The destructor does not run for an object whose constructor throws, so the three handles are
    // closed here before the exception goes on.
    try {
        process = start(commandLine, &directory, in, out, err, flags);
    } catch (...) {
        ::CloseHandle(in);
        ::CloseHandle(out);
        ::CloseHandle(err);
        throw;
    }
    ::CloseHandle(in);
    ::CloseHandle(out);
    ::CloseHandle(err);
    process_ = process.hProcess;
    pid_ = process.dwProcessId;
}

// TerminateProcess returns before the process is gone, so the wait must follow it. capture_ is
// destroyed after this body, when the child no longer has the output files open.
Running::~Running() {
    if (!waited_) {
        ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, INFINITE);
    }
    ::CloseHandle(process_);
}

// A timeout of zero only polls. waited_ stays unset, so the exit code and the output still come
// from wait().
bool Running::ended() const { return ::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }

// The output goes to files and not pipes, so a child that writes a lot cannot block while this
// waits. At the console no "stdout" file is created, and out is then empty.
RunResult Running::wait() {
    ::WaitForSingleObject(process_, INFINITE);
    waited_ = true;
    DWORD code = 0;
    RunResult result;
    // The cast makes large codes negative: 0xC0000005, an access violation, arrives as
    // -1073741819.
    if (::GetExitCodeProcess(process_, &code)) result.exitCode = static_cast<int>(code);
    result.out = slurp(capture_.path() / "stdout").value_or("");
    result.err = slurp(capture_.path() / "stderr").value_or("");
    return result;
}

// Returns only after the child has reported that it holds the files, so a test can rely on the
// sharing from the next statement on.
Holder::Holder(const std::vector<fs::path>& files, Share share) {
    std::wstring commandLine = L"\"" + besideTests(L"kestrin_holder.exe").wstring() + L"\" ";
    commandLine += share == Share::none ? L"none" : share == Share::all ? L"all" : L"read-write";
    for (const auto& file : files) commandLine += L" \"" + fs::absolute(file).wstring() + L"\"";

    SECURITY_ATTRIBUTES sa = inheritable();
    HANDLE childIn = nullptr, childOut = nullptr, readyOut = nullptr;
    // The attributes make both ends of each pipe inheritable, so the test's own ends are switched
    // back before the launch. A child with a copy of input_ would keep its own standard input from
    // ever ending.
    if (!::CreatePipe(&childIn, &input_, &sa, 0) || !::CreatePipe(&readyOut, &childOut, &sa, 0))
        throw std::runtime_error("cannot make pipes");
    ::SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(readyOut, HANDLE_FLAG_INHERIT, 0);
    // Standard error shares the output pipe, so an error text from the holder lands in `said`. The
    // child's ends must be closed here after the launch; otherwise the read below would never see
    // the pipe end if the holder died early.
    const PROCESS_INFORMATION process = start(commandLine, nullptr, childIn, childOut, childOut);
    process_ = process.hProcess;
    ::CloseHandle(childIn);
    ::CloseHandle(childOut);
    // The holder says "held" once every file is open.
    std::string said;
    char c;
    DWORD n = 0;
    while (said.find('\n') == std::string::npos && ::ReadFile(readyOut, &c, 1, &n, nullptr) && n == 1)
        said.push_back(c);
    ::CloseHandle(readyOut);
    if (said != "held\n") throw std::runtime_error("the holder did not hold the files: " + said);
}

// The pipe has to be closed before the wait, since that is what lets the holder finish; the wait
// is limited to ten seconds.
Holder::~Holder() {
    ::CloseHandle(input_);
    ::WaitForSingleObject(process_, 10000);
    ::CloseHandle(process_);
}

std::string unixNameUnderWine(const fs::path& path) {
    using UnixName = char* (*)(const wchar_t*);
    // Only Wine's kernel32 exports this function, so a failed lookup means real Windows and gives
    // an empty name.
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return {};
    char* name = unixName(path.c_str());
    if (!name) return {};
    // Copied first, because the name lives on the process heap and is freed next.
    std::string result(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

}  // namespace windows

namespace {

// Each argument is added after one blank, just as it stands, so one that contains blanks must
// bring its own quotes.
RunResult runWithArguments(std::wstring commandLine, const fs::path& directory,
                           const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    // Drive variables are the POSIX name layer's; Windows has drives.
    if (!environment.empty()) throw std::logic_error("environment entries are for POSIX runs only");
    for (const auto& argument : arguments) commandLine += L" " + windows::fromOem(argument);
    return windows::runCommandLine(directory, commandLine);
}

}  // namespace

RunResult runKestrin(const fs::path& directory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
    return runWithArguments(windows::kestrinCommandLine(), directory, arguments, environment);
}

RunResult runProgram(const std::string& program, const fs::path& directory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
    return runWithArguments(L"\"" + windows::fromOem(program) + L"\"", directory, arguments, environment);
}

namespace host {

std::string_view notPosix() { return "POSIX only, and this is Windows"; }

// A device name in its various forms: bare, with an extension, in lower case, behind a directory,
// and as a device path.
std::vector<std::string> nonFiles(const fs::path& dir) {
    return {"CON",
            "NUL",
            "COM1",
            "PRN",
            "AUX",
            "LPT1",
            "nul.txt",
            "\\\\.\\NUL",
            (dir / "NUL").string(),
            (dir / "con.dat").string()};
}

std::vector<std::string> outputDevices() { return {"NUL", "CON", "COM1", "PRN"}; }

// Asks the system for the text, so that the expected message is in the language of the Windows the
// test runs on.
std::string missingText(Missing why) {
    switch (why) {
        case Missing::file: return windows::systemText(ERROR_FILE_NOT_FOUND);
        case Missing::directory: return windows::systemText(ERROR_PATH_NOT_FOUND);
        case Missing::badName: return windows::systemText(ERROR_INVALID_NAME);
    }
    return {};
}

bool makeFifo(const fs::path&) { return false; }

// The handle closes when the last copy of the pointer goes. Others may read and write meanwhile,
// but not delete or rename the file, as FILE_SHARE_DELETE is not given. Children do not inherit
// the handle, so they cannot prolong the hold.
std::shared_ptr<void> holdOpenForWriting(const fs::path& path) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
    return std::shared_ptr<void>(h, [](void* held) { ::CloseHandle(held); });
}

// An empty result means that links work; otherwise it is the reason they do not.
std::string noSymbolicLinks(const fs::path& dir) {
    const fs::path link = dir / "kestrin-link-probe";
    const bool made = ::CreateSymbolicLinkW(link.c_str(), L"NOSUCH.DAT", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    if (!made) return "this user may not make them: " + windows::systemText(::GetLastError());
    // Success from the call is not enough; a reparse point must really be there. NOSUCH.DAT need
    // not exist, since GetFileAttributesW describes the link and not its target.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return "this system makes none (Wine's CreateSymbolicLinkW does nothing)";
    ::DeleteFileW(link.c_str());
    return {};
}

// Grants every kind of sharing, so it can read a file that others have open for writing. It gives
// nothing when the file cannot be opened, for instance because a holder shares none.
std::optional<std::string> readSharing(const fs::path& path) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char block[1 << 16];
    for (DWORD n = 0; ::ReadFile(h, block, sizeof block, &n, nullptr) && n > 0;) bytes.append(block, n);
    ::CloseHandle(h);
    return bytes;
}

int nodesAtOnce() { return 12; }

}  // namespace host
}  // namespace kestrin::testing
