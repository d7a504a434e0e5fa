#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "names/names.hpp"
#include "platform/command_line.hpp"
#include "platform/line_end.hpp"
#include "platform/os.hpp"
#include "platform/windows_api.hpp"
#include "platform/windows_command_line.hpp"
#include "platform/windows_host.hpp"

namespace kestrin::platform {
namespace {

// Not in every SDK's headers; the value is fixed.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// Larger requests are split: ReadFile and WriteFile count in 32 bits.
constexpr DWORD kLargestTransfer = DWORD{1} << 30;

ErrorClass classify(DWORD code) {
    switch (code) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_NETWORK_ACCESS_DENIED: return ErrorClass::denied;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kErrorDiskQuotaExceeded:
        case ERROR_FILE_TOO_LARGE: return ErrorClass::diskFull;
        default: return ErrorClass::other;
    }
}

// Names, the command line, messages and console bytes are all in the OEM
// code page, as they were on DOS; characters it lacks become '?', which no
// file name may hold, rather than a look-alike that could name another file.
std::string toOem(std::wstring_view wide) {
    if (wide.empty()) return {};
    // UTF-8 as the OEM code page (a system option) has no best fit to refuse.
    const DWORD flags = ::GetOEMCP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int size = static_cast<int>(std::min<std::size_t>(wide.size(), 0x7fffffff));
    const int needed = ::WideCharToMultiByte(CP_OEMCP, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_OEMCP, flags, wide.data(), size, bytes.data(), needed, nullptr, nullptr);
    return bytes;
}

// False when the bytes are no text of the OEM code page.
bool fromOem(std::string_view bytes, std::wstring& wide) {
    wide.clear();
    if (bytes.empty()) return true;
    if (bytes.size() > 0x7fffffff) return false;
    const int size = static_cast<int>(bytes.size());
    const int needed = ::MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (needed <= 0) return false;
    wide.resize(static_cast<std::size_t>(needed));
    return ::MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), needed) == needed;
}

// The system's own wording, on one line, without its closing full stop (a
// note may follow it on the stderr line).
std::string systemText(DWORD code) {
    wchar_t text[512];
    DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                         nullptr, code, 0, text, static_cast<DWORD>(std::size(text)), nullptr);
    while (n > 0 && (text[n - 1] == L' ' || text[n - 1] == L'.' || text[n - 1] == L'\r' || text[n - 1] == L'\n')) --n;
    if (n == 0) return "system error " + std::to_string(code);
    return toOem(std::wstring_view(text, n));
}

OsError errorOf(DWORD code) { return OsError{static_cast<int>(code), classify(code), systemText(code)}; }
OsError lastError() { return errorOf(::GetLastError()); }

// Directories and devices cannot be opened as files here, as on POSIX.
OsError notRegular() { return OsError{ERROR_FILE_NOT_FOUND, ErrorClass::other, "not a regular file"}; }

// Kernel handles fit in 32 bits, on 64-bit Windows too, so that 32- and
// 64-bit programs can share them.
Handle handleNumber(HANDLE h) { return static_cast<Handle>(::HandleToLong(h)); }
HANDLE handleOf(Handle h) { return ::LongToHandle(h); }

// Reserved device names (CON, NUL, COM1, PRN, "C:\BBS\NUL.TXT", ...) come
// back from the full-path rule in the device namespace. Refusing them before
// the open keeps a serial port or a console from being opened, or waited on.
bool namesDevice(const std::wstring& name) {
    const DWORD needed = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;  // the open reports what is wrong with the name
    std::wstring full(needed, L'\0');
    const DWORD n = ::GetFullPathNameW(name.c_str(), needed, full.data(), nullptr);
    return n > 0 && n < needed && std::wstring_view(full.data(), n).starts_with(L"\\\\.\\");
}

// Only files on a disk, like the regular files of POSIX.
OsError checkRegular(HANDLE h) {
    if (::GetFileType(h) != FILE_TYPE_DISK) return notRegular();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return lastError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return notRegular();
    return {};
}

// A drive letter that no disk, subst or network drive holds: the system
// says only that the path is not found, so the fix is named instead.
bool letterUnmapped(const std::wstring& name) {
    if (name.size() < 2 || name[1] != L':' || (name[0] | 0x20) < L'a' || (name[0] | 0x20) > L'z') return false;
    const wchar_t root[] = {name[0], L':', L'\\', L'\0'};
    return ::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR;
}

OsError withDriveHint(const std::wstring& name, OsError error) {
    const bool notFound =
        error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND || error.code == ERROR_INVALID_DRIVE;
    if (!notFound || !letterUnmapped(name)) return error;
    return OsError{error.code, ErrorClass::other, names::unmappedDriveText(static_cast<char>(name[0])), true};
}

// Deny-none: other programs keep reading, writing, renaming and deleting
// the file while it is open here, and this open does not fail because they
// hold it open the same way.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The name as the system takes it: the bytes of the OEM code page as UTF-16.
// Every call that names a file (opens; renames and replacements too) goes
// through it, so that a name reaches each of them the same way.
Result<std::wstring> hostName(const std::string& name) {
    Result<std::wstring> wide;
    if (name.find('\0') != std::string::npos)
        wide.error = errorOf(ERROR_FILE_NOT_FOUND);
    else if (!fromOem(name, wide.value))
        wide.error = errorOf(ERROR_INVALID_NAME);
    return wide;
}

// The name is the host's own, so the host path is the name as formed.
Opened openChecked(const std::string& name, DWORD access, DWORD disposition) {
    const Result<std::wstring> wide = hostName(name);
    if (!wide.ok()) return {kNoHandle, wide.error, name};
    if (namesDevice(wide.value)) return {kNoHandle, notRegular(), name};
    if (const DWORD attributes = ::GetFileAttributesW(wide.value.c_str()); attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {kNoHandle, notRegular(), name};
        // Windows itself refuses to write a read-only file, but not every
        // system that runs this program does (Wine started by root), and
        // the sysop's read-only TOMCAT.BBS must stay as it is.
        if ((access & GENERIC_WRITE) && (attributes & FILE_ATTRIBUTE_READONLY))
            return {kNoHandle, errorOf(ERROR_ACCESS_DENIED), name};
    }
    HANDLE h =
        ::CreateFileW(wide.value.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {kNoHandle, withDriveHint(wide.value, lastError()), name};
    if (OsError error = checkRegular(h)) {
        ::CloseHandle(h);
        return {kNoHandle, error, name};
    }
    return {handleNumber(h), {}, name};
}

Result<std::size_t> writeAll(HANDLE h, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, kLargestTransfer));
        DWORD n = 0;
        if (!::WriteFile(h, p + done, chunk, &n, nullptr)) return {done, lastError()};
        if (n == 0) return {done, errorOf(ERROR_DISK_FULL)};
        done += n;
    }
    return {done, {}};
}

// The console shows the bytes as the OEM code page has them, whatever code
// page it was switched to; redirected output gets the bytes unchanged.
// How many bytes of a character begin with `byte` in the code page.
std::size_t characterLength(UINT codePage, unsigned char byte) {
    if (codePage == CP_UTF8) return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return ::IsDBCSLeadByteEx(codePage, byte) ? 2 : 1;
}

Result<std::size_t> writeConsole(HANDLE h, std::string_view bytes) {
    const UINT oem = ::GetOEMCP();
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A piece never ends inside a character of several bytes.
        std::size_t piece = 0;
        while (done + piece < bytes.size() && piece < 1024)
            piece += characterLength(oem, static_cast<unsigned char>(bytes[done + piece]));
        piece = std::min(piece, bytes.size() - done);
        wchar_t wide[1032];
        const int n = ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data() + done, static_cast<int>(piece), wide,
                                            static_cast<int>(std::size(wide)));
        DWORD written = 0;
        if (n > 0 && !::WriteConsoleW(h, wide, static_cast<DWORD>(n), &written, nullptr)) return {done, lastError()};
        done += piece;
    }
    return {done, {}};
}

DWORD stdHandleId(StdStream stream) {
    switch (stream) {
        case StdStream::input: return STD_INPUT_HANDLE;
        case StdStream::output: return STD_OUTPUT_HANDLE;
        case StdStream::error: return STD_ERROR_HANDLE;
    }
    return STD_ERROR_HANDLE;
}

bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// A key that is only held down with others is no key press of its own.
bool isModifier(WORD key) {
    switch (key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_LWIN:
        case VK_RWIN: return true;
        default: return false;
    }
}

// Ctrl-C, Ctrl-Break and the console's end ask the run to stop: the handler
// (in a thread of its own) records the first event for the calls below and
// sets an event that ends a wait for a key.
constexpr DWORD kNoStop = 0xFFFFFFFF;  // CTRL_C_EVENT is 0
std::atomic<DWORD> requested{kNoStop};
HANDLE stopSignal = nullptr;

BOOL WINAPI recordStop(DWORD event) {
    DWORD none = kNoStop;
    if (requested.compare_exchange_strong(none, event) && stopSignal != nullptr) ::SetEvent(stopSignal);
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: return TRUE;
        default:
            // The system ends the process once this returns: the run ends
            // it first, as it does for the other events.
            ::Sleep(INFINITE);
            return TRUE;
    }
}

bool stopAsked() { return requested != kNoStop; }

const char* stopText(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT: return "stopped by Ctrl-C";
        case CTRL_BREAK_EVENT: return "stopped by Ctrl-Break";
        case CTRL_CLOSE_EVENT: return "stopped by the console closing";
        case CTRL_LOGOFF_EVENT: return "stopped by the user logging off";
        case CTRL_SHUTDOWN_EVENT: return "stopped by the system shutting down";
        default: return "stopped by a console event";
    }
}

OsError stopRequest() {
    const DWORD event = requested;
    if (event == kNoStop) return {};
    return OsError{ERROR_OPERATION_ABORTED, ErrorClass::stopRequested, stopText(event)};
}

// No file is moved over one that another program holds open without delete
// sharing (under Wine: open at all), so the move is tried again for about a
// second; a lasting refusal costs that second too.
constexpr int kReplaceAttempts = 50;
constexpr DWORD kReplacePause = 20;  // milliseconds

template <class Call>
bool retriedWhileHeld(Call call, bool honourStop) {
    for (int attempt = 1;; ++attempt) {
        if (call()) return true;
        const DWORD code = ::GetLastError();
        const bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
        if (!held || attempt == kReplaceAttempts || (honourStop && stopAsked())) return false;
        ::Sleep(kReplacePause);
    }
}

// The checks of createReplacement before it makes the new file.
Opened checkTarget(const std::string& name, const std::wstring& wide) {
    if (const DWORD attributes = ::GetFileAttributesW(wide.c_str()); attributes != INVALID_FILE_ATTRIBUTES) {
        const Opened probe = openChecked(name, GENERIC_WRITE, OPEN_EXISTING);
        // A link that leads nowhere is replaced like any other link; the
        // probe follows it and finds nothing.
        const bool dangling = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                              (probe.error.code == ERROR_FILE_NOT_FOUND || probe.error.code == ERROR_PATH_NOT_FOUND ||
                               probe.error.code == ERROR_CANT_RESOLVE_FILENAME);
        if (probe.ok())
            ::CloseHandle(handleOf(probe.value));
        else if (!dangling)
            return probe;
    } else if (namesDevice(wide)) {
        return {kNoHandle, notRegular(), name};
    }
    return {kNoHandle, {}, name};
}

class WindowsOs final : public Os {
public:
    Opened openShared(const std::string& name) override { return openChecked(name, GENERIC_READ, OPEN_EXISTING); }

    // Whether the file may be written is decided as by the old way of
    // writing it: it is opened for writing, then left alone. The new file
    // is made beside it.
    Replacing createReplacement(const std::string& name) override {
        if (OsError stop = stopRequest()) return {{}, stop, name};
        const Result<std::wstring> wide = hostName(name);
        if (!wide.ok()) return {{}, wide.error, name};
        if (Opened refused = checkTarget(name, wide.value); !refused.ok()) return {{}, refused.error, name};
        Replacement file(*this);
        file.target = name;
        if (OsError error = createTemporary(file)) return {{}, withDriveHint(wide.value, error), name};
        return {std::move(file), {}, name};
    }

    OsError commitReplacement(Replacement& file) override {
        if (file.handle == kNoHandle) return errorOf(ERROR_INVALID_HANDLE);
        if (OsError stop = stopRequest()) {
            abandonReplacement(file);
            return stop;
        }
        return commit(file, true);
    }

    OsError commitEmpty(Replacement& file) override {
        abandonReplacement(file);
        if (OsError error = createTemporary(file)) return error;
        return commit(file, false);
    }

    void abandonReplacement(Replacement& file) override {
        if (file.handle != kNoHandle) ::CloseHandle(handleOf(file.handle));
        file.handle = kNoHandle;
        if (!file.temporary.empty()) {
            if (const Result<std::wstring> temp = hostName(file.temporary); temp.ok())
                ::DeleteFileW(temp.value.c_str());
        }
        file.temporary.clear();
    }

    // The same volume and file index.
    Result<bool> sameFile(Handle h, const std::string& hostPath) override {
        const Result<std::wstring> wide = hostName(hostPath);
        if (!wide.ok()) return {false, {}};
        HANDLE other = ::CreateFileW(wide.value.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (other == INVALID_HANDLE_VALUE) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_CANT_RESOLVE_FILENAME)
                return {false, {}};
            return {false, errorOf(code)};
        }
        BY_HANDLE_FILE_INFORMATION a{};
        BY_HANDLE_FILE_INFORMATION b{};
        const bool known = ::GetFileInformationByHandle(handleOf(h), &a) && ::GetFileInformationByHandle(other, &b);
        const OsError error = known ? OsError{} : lastError();
        ::CloseHandle(other);
        if (error) return {false, error};
        return {a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                    a.nFileIndexLow == b.nFileIndexLow,
                {}};
    }

    Result<std::size_t> read(Handle h, void* buffer, std::size_t size) override {
        if (OsError stop = stopRequest()) return {0, stop};
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, kLargestTransfer));
        DWORD got = 0;
        if (!::ReadFile(handleOf(h), buffer, want, &got, nullptr)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_HANDLE_EOF) return {0, {}};
            return {0, errorOf(code)};
        }
        return {got, {}};
    }

    Result<std::size_t> write(Handle h, const void* data, std::size_t size) override {
        if (OsError stop = stopRequest()) return {0, stop};
        return writeAll(handleOf(h), data, size);
    }

    OsError seek(Handle h, std::int64_t offset) override {
        if (offset < 0) return errorOf(ERROR_NEGATIVE_SEEK);
        LARGE_INTEGER to{};
        to.QuadPart = offset;
        if (::SetFilePointerEx(handleOf(h), to, nullptr, FILE_BEGIN)) return {};
        const DWORD code = ::GetLastError();
        // Past what the file system can address no file reaches either:
        // stand at the end, so the read yields nothing, as past any end.
        LARGE_INTEGER none{};
        if (code == ERROR_INVALID_PARAMETER && ::SetFilePointerEx(handleOf(h), none, nullptr, FILE_END)) return {};
        return errorOf(code);
    }

    OsError close(Handle h) override {
        if (!::CloseHandle(handleOf(h))) return lastError();
        return {};
    }

    bool isTerminal(StdStream stream) override { return isConsole(::GetStdHandle(stdHandleId(stream))); }

    // Console input events carry no echo; only a key going down counts.
    // Without processed input, Ctrl-C is such a key too (Ctrl-Break and
    // the console's end still ask the run to stop, and end the wait).
    OsError waitForKey() override {
        HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
        ::FlushConsoleInputBuffer(in);
        DWORD saved = 0;
        const bool haveMode = ::GetConsoleMode(in, &saved) != 0;
        if (haveMode) ::SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
        const OsError stop = readKey(in);
        if (haveMode) ::SetConsoleMode(in, saved);
        return stop;
    }

    Result<std::size_t> writeStd(StdStream stream, std::string_view bytes) override {
        HANDLE h = ::GetStdHandle(stdHandleId(stream));
        if (h == nullptr || h == INVALID_HANDLE_VALUE) return {0, errorOf(ERROR_INVALID_HANDLE)};
        if (isConsole(h)) return writeConsole(h, bytes);
        return writeAll(h, bytes.data(), bytes.size());
    }

    // A file opened later never takes the place of a standard handle here,
    // so there is nothing to fill in; a missing standard output is reported.
    OsError prepareStandardHandles() override {
        // A drive without its medium fails like a missing file, instead of
        // asking at the server's console for the medium.
        ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        stopSignal = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ::SetConsoleCtrlHandler(recordStop, TRUE);
        HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        if (out == nullptr || out == INVALID_HANDLE_VALUE) return errorOf(ERROR_INVALID_HANDLE);
        return {};
    }

private:
    // Closes the new file and moves it over its target, keeping the old one's
    // attributes and creation time; on failure the target is as it was and
    // the new file is gone. (Wine's ReplaceFileW leaves a moment without
    // TOMCAT.BBS, hence MoveFileExW.)
    OsError commit(Replacement& file, bool honourStop) {
        const Result<std::wstring> target = hostName(file.target);
        const Result<std::wstring> temp = hostName(file.temporary);
        if (!target.ok() || !temp.ok()) {
            abandonReplacement(file);
            return target.ok() ? temp.error : target.error;
        }
        WIN32_FILE_ATTRIBUTE_DATA old{};
        // A link is replaced as an entry: what it leads to lends nothing.
        const bool plainFile = ::GetFileAttributesExW(target.value.c_str(), GetFileExInfoStandard, &old) &&
                               !(old.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (plainFile) ::SetFileTime(handleOf(file.handle), &old.ftCreationTime, nullptr, nullptr);
        const bool closed = ::CloseHandle(handleOf(file.handle));
        file.handle = kNoHandle;
        if (!closed) {
            const OsError error = lastError();
            abandonReplacement(file);
            return error;
        }
        // The old file's attributes (hidden, archive) stay with the name.
        if (plainFile)
            ::SetFileAttributesW(temp.value.c_str(),
                                 old.dwFileAttributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
        const bool replaced = retriedWhileHeld(
            [&] { return ::MoveFileExW(temp.value.c_str(), target.value.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; },
            honourStop);
        if (!replaced) {
            OsError error = lastError();
            if (honourStop && stopAsked()) error = stopRequest();
            abandonReplacement(file);
            return error;
        }
        file.temporary.clear();
        removeLeftovers(target.value);
        return {};
    }

    // Removes the temporaries for `target` that killed runs left behind: last
    // written over an hour ago, and not open (a live run's refuses deletion).
    static void removeLeftovers(const std::wstring& target) {
        const std::size_t baseAt = target.find_last_of(L"\\/:") + 1;  // npos + 1 is 0
        const std::wstring directory = target.substr(0, baseAt);
        const std::wstring prefix = L"." + target.substr(baseAt) + L".";
        WIN32_FIND_DATAW found{};
        HANDLE search = ::FindFirstFileW((directory + prefix + L"*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return;
        FILETIME now{};
        ::GetSystemTimeAsFileTime(&now);
        const auto ticks = [](const FILETIME& t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
        constexpr std::uint64_t kHour = 3600ull * 10'000'000ull;  // in 100 ns ticks
        do {
            const std::wstring_view name(found.cFileName);
            const std::wstring_view tag = name.substr(std::min(name.size(), prefix.size()));
            const std::size_t dash = tag.find(L'-');
            const bool ours = dash != 0 && dash != std::wstring_view::npos && dash + 1 < tag.size() &&
                              tag.find_first_not_of(L"0123456789-") == std::wstring_view::npos;
            if (ours && !(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                ticks(now) > ticks(found.ftLastWriteTime) + kHour)
                ::DeleteFileW((directory + std::wstring(name)).c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }

    OsError readKey(HANDLE in) {
        const HANDLE waits[] = {in, stopSignal};
        const DWORD count = stopSignal != nullptr ? 2 : 1;
        for (;;) {
            if (OsError stop = stopRequest()) return stop;
            const DWORD woke = ::WaitForMultipleObjects(count, waits, FALSE, INFINITE);
            if (woke == WAIT_OBJECT_0 + 1) continue;
            // A console that went away has no key to wait for either.
            if (woke != WAIT_OBJECT_0) return {};
            INPUT_RECORD record{};
            DWORD n = 0;
            if (!::ReadConsoleInputW(in, &record, 1, &n)) return {};
            if (n == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
                !isModifier(record.Event.KeyEvent.wVirtualKeyCode))
                return {};
        }
    }

    // A new, empty file beside `file.target`, under a name no other run uses
    // (the process id and a count; CREATE_NEW refuses one that exists anyway).
    OsError createTemporary(Replacement& file) {
        const Result<std::wstring> wide = hostName(file.target);
        if (!wide.ok()) return wide.error;
        const std::wstring& target = wide.value;
        const std::size_t slash = target.find_last_of(L"\\/");
        const std::size_t baseAt =
            slash == std::wstring::npos ? (target.size() > 1 && target[1] == L':' ? 2 : 0) : slash + 1;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::wstring temp = target.substr(0, baseAt) + L"." + target.substr(baseAt) + L"." +
                                      std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++serial_);
            HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                file.handle = handleNumber(h);
                file.temporary = toOem(temp);
                return {};
            }
            if (::GetLastError() != ERROR_FILE_EXISTS) break;
        }
        return lastError();
    }

    unsigned serial_ = 0;
};

}  // namespace

Opened windows::checkReplaceable(const std::string& name) {
    const Result<std::wstring> wide = hostName(name);
    if (!wide.ok()) return {kNoHandle, wide.error, name};
    if (Opened refused = checkTarget(name, wide.value); !refused.ok()) return refused;
    // The new file would be made in the directory the name leads into.
    const std::size_t slash = wide.value.find_last_of(L"\\/");
    std::wstring directory = slash == std::wstring::npos ? std::wstring() : wide.value.substr(0, slash + 1);
    if (directory.empty() && wide.value.size() > 1 && wide.value[1] == L':') directory = wide.value.substr(0, 2);
    if (directory.empty()) return {kNoHandle, {}, name};
    const DWORD attributes = ::GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {kNoHandle, withDriveHint(wide.value, errorOf(ERROR_PATH_NOT_FOUND)), name};
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {kNoHandle, errorOf(ERROR_DIRECTORY), name};
    return {kNoHandle, {}, name};
}

bool windows::driveUnmapped(const std::string& name) {
    const Result<std::wstring> wide = hostName(name);
    return wide.ok() && letterUnmapped(wide.value);
}

bool windows::isStandardOutput(Handle h) {
    BY_HANDLE_FILE_INFORMATION file{};
    BY_HANDLE_FILE_INFORMATION output{};
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    return out != nullptr && out != INVALID_HANDLE_VALUE && ::GetFileType(out) == FILE_TYPE_DISK &&
           ::GetFileInformationByHandle(handleOf(h), &file) && ::GetFileInformationByHandle(out, &output) &&
           file.dwVolumeSerialNumber == output.dwVolumeSerialNumber && file.nFileIndexHigh == output.nFileIndexHigh &&
           file.nFileIndexLow == output.nFileIndexLow;
}

Os& nativeOs() {
    static WindowsOs os;
    return os;
}

std::string commandTail(std::span<const char* const>) { return toOem(afterProgramName(::GetCommandLineW())); }

std::string currentDirectory() {
    std::wstring directory(MAX_PATH, L'\0');
    DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
    if (n > directory.size()) {
        directory.resize(n);
        n = ::GetCurrentDirectoryW(n, directory.data());
    }
    return n < directory.size() ? toOem(std::wstring_view(directory.data(), n)) : std::string();
}

std::string_view lineEnd() { return "\r\n"; }

}  // namespace kestrin::platform
