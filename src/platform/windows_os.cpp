#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <span>
#include <string>
#include <string_view>

#include "names/names.hpp"
#include "platform/command_line.hpp"
#include "platform/line_end.hpp"
#include "platform/os.hpp"
#include "platform/tag_mix.hpp"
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

// Only files on a disk, like the regular files of POSIX; `info` tells which.
OsError checkRegular(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
    if (::GetFileType(h) != FILE_TYPE_DISK) return notRegular();
    if (!::GetFileInformationByHandle(h, &info)) return lastError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return notRegular();
    return {};
}

std::uint64_t fileIndexOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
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
    if (const DWORD attributes = ::GetFileAttributesW(wide.value.c_str());
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {kNoHandle, notRegular(), name};
    HANDLE h =
        ::CreateFileW(wide.value.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {kNoHandle, withDriveHint(wide.value, lastError()), name};
    BY_HANDLE_FILE_INFORMATION info{};
    if (OsError error = checkRegular(h, info)) {
        ::CloseHandle(h);
        return {kNoHandle, error, name};
    }
    return {handleNumber(h), {}, name, info.dwVolumeSerialNumber, fileIndexOf(info)};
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

// TOMCAT.BBS is replaced whole: a new file beside it, under a name of its
// own, moved over it when complete. No file is moved over one that another
// program holds open without delete sharing (under Wine: open at all), so
// the move is tried again for about a second; a lasting refusal costs that
// second too, and so does the plan's check that the file may be replaced.
//
// A run killed before its move leaves its new file behind, as a name of the
// exact shape below; the temporary is open without delete sharing for as
// long as it is written. One successful run in kCleanUpOdds (by the random
// bits of its temporary's name, so that nodes seldom list at once) removes
// the temporaries for that name that nobody has open and whose last write is
// over an hour away from now, in the past or the future; the hour covers the
// moment between the close and the move.
constexpr int kReplaceAttempts = 50;
constexpr DWORD kReplacePause = 20;  // milliseconds
constexpr unsigned kCleanUpOdds = 16;
constexpr std::uint64_t kLeftoverAge = 3600ull * 10'000'000ull;  // an hour in 100 ns ticks
// A clean-up looks at no more matching names than this; the system lists
// only names of the temporaries' prefix (under Wine, 50 ms for a directory
// of 100,000 files, on the run that cleans).
constexpr std::size_t kMostEntriesLooked = 65536;
// The temporary's name beyond the base: two dots, a process id of up to ten
// digits, a dash and eight hexadecimal digits.
constexpr std::size_t kTagRoom = 2 + 10 + 1 + 8;
constexpr std::size_t kLongestComponent = 255;

bool heldCode(DWORD code) { return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION; }

// Tries `call` until it succeeds, fails for a reason other than a holder, a
// stop was asked for (with `honourStop`) or the attempts are used up; false
// with the last error in GetLastError().
template <class Call>
bool retriedWhileHeld(Call call, bool honourStop) {
    for (int attempt = 1;; ++attempt) {
        if (call()) return true;
        const DWORD code = ::GetLastError();
        if (!heldCode(code) || attempt == kReplaceAttempts || (honourStop && stopAsked())) return false;
        ::Sleep(kReplacePause);
    }
}

// What a lasting refusal by a holder is called: a sharing violation can only
// be one; a refused access may be one too (a holder that shares deleting).
OsError heldError(DWORD code) {
    std::string text = "it is held open by another program";
    if (code != ERROR_SHARING_VIOLATION) text += ", or may not be replaced by this user";
    text += " (" + systemText(code) + "; waited 1 s)";
    return OsError{static_cast<int>(code), ErrorClass::denied, std::move(text)};
}

std::uint64_t ticksOf(const FILETIME& t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

// A tag no other run uses: the clock, the process id and a count, mixed
// (CREATE_NEW refuses a name that exists anyway).
std::uint32_t newTag() {
    static unsigned serial = 0;
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const std::uint64_t seed = static_cast<std::uint64_t>(counter.QuadPart) + ticksOf(now) * 1000000007u +
                               (std::uint64_t{++serial} << 48) +
                               (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32);
    return static_cast<std::uint32_t>(mixedTag(seed));
}

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Whether `name` is of the exact shape of a temporary made for `base`: a dot,
// the name (in any case, as the system matches names), a dot, a process id
// (decimal, no leading zero), a dash and eight lower-case hexadecimal digits.
bool isTemporaryFor(std::wstring_view name, std::wstring_view base) {
    if (name.size() < base.size() + 2 || name[0] != L'.' || name[base.size() + 1] != L'.') return false;
    if (::CompareStringOrdinal(name.data() + 1, static_cast<int>(base.size()), base.data(),
                               static_cast<int>(base.size()), TRUE) != CSTR_EQUAL)
        return false;
    std::wstring_view tag = name.substr(base.size() + 2);
    std::size_t digits = 0;
    while (digits < tag.size() && isDigit(tag[digits])) ++digits;
    if (digits == 0 || digits > 10 || tag[0] == L'0' || tag.size() != digits + 1 + 8 || tag[digits] != L'-')
        return false;
    for (const wchar_t c : tag.substr(digits + 1))
        if (!isDigit(c) && !(c >= L'a' && c <= L'f')) return false;
    return true;
}

// The entry at `path` itself (a link is not followed), or false when there
// is none or it cannot be asked.
bool entryAt(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info, DWORD& code) {
    HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        code = ::GetLastError();
        return false;
    }
    const bool known = ::GetFileInformationByHandle(h, &info) != 0;
    code = known ? 0 : ::GetLastError();
    ::CloseHandle(h);
    return known;
}

bool missingCode(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_CANT_RESOLVE_FILENAME;
}

// The path the system gives for what `path` opens, links followed; empty
// when it cannot tell.
std::wstring finalPath(const std::wstring& path) {
    HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::wstring final(1024, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    if (n >= final.size()) {
        final.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    }
    ::CloseHandle(h);
    final.resize(n < final.size() ? n : 0);
    return final;
}

// Whether the entry at `target` is a link to a file elsewhere: the file it
// opens is not under its own name in its own directory. Wine shows a link to
// a file as that file, reparse attribute and all, so only this tells.
bool leadsElsewhere(const std::wstring& target, const std::wstring& directory) {
    const std::wstring file = finalPath(target);
    std::wstring in = finalPath(directory);
    if (file.empty() || in.empty()) return false;
    if (in.back() != L'\\') in.push_back(L'\\');
    const std::wstring_view name = std::wstring_view(target).substr(directory.size());
    return file.size() != in.size() + name.size() ||
           ::CompareStringOrdinal(file.data(), static_cast<int>(in.size()), in.data(), static_cast<int>(in.size()),
                                  TRUE) != CSTR_EQUAL ||
           ::CompareStringOrdinal(file.data() + in.size(), static_cast<int>(name.size()), name.data(),
                                  static_cast<int>(name.size()), TRUE) != CSTR_EQUAL;
}

class WindowsOutput final : public OutputFile {
public:
    explicit WindowsOutput(windows::OutputPlan plan) : plan_(std::move(plan)) {}
    ~WindowsOutput() override { abandon(); }

    OsError open() { return createTemporary(); }

    Result<std::size_t> write(const void* data, std::size_t size) override {
        if (OsError stop = stopRequest()) return {0, stop};
        if (handle_ == INVALID_HANDLE_VALUE) return {0, errorOf(ERROR_INVALID_HANDLE)};
        return writeAll(handle_, data, size);
    }

    OsError commit() override {
        if (handle_ == INVALID_HANDLE_VALUE) return errorOf(ERROR_INVALID_HANDLE);
        if (OsError stop = stopRequest()) {
            abandon();
            return stop;
        }
        return putInPlace(true);
    }

    // After a move that a holder refused, TOMCAT.BBS stays as that holder
    // last saw it: an empty file moved in once it lets go would take the
    // place of a file that nothing is wrong with.
    OsError commitEmpty() override {
        abandon();
        if (refusedByHolder_ || !stillTheFileFound()) return {};
        if (OsError error = createTemporary()) return error;
        return putInPlace(false);
    }

    bool inPlace() const override { return false; }

private:
    std::wstring base() const { return plan_.target.substr(plan_.baseAt); }

    // A new, empty file beside the target, open without delete sharing, so
    // that no clean-up removes it while it is written.
    OsError createTemporary() {
        const std::wstring prefix = plan_.target.substr(0, plan_.baseAt) + L"." + base() + L".";
        for (int attempt = 0; attempt < 100; ++attempt) {
            wchar_t tag[24];
            std::swprintf(tag, std::size(tag), L"%lu-%08x", static_cast<unsigned long>(::GetCurrentProcessId()),
                          static_cast<unsigned>(tag_ = newTag()));
            std::wstring temp = prefix + tag;
            HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                handle_ = h;
                temporary_ = std::move(temp);
                return {};
            }
            if (::GetLastError() != ERROR_FILE_EXISTS) break;
        }
        return lastError();
    }

    // Closes and removes the new file; the target stays as it was.
    void abandon() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        if (!temporary_.empty()) ::DeleteFileW(temporary_.c_str());
        temporary_.clear();
    }

    // Whether TOMCAT.BBS is still the entry the plan found (or still missing).
    bool stillTheFileFound() const {
        BY_HANDLE_FILE_INFORMATION now{};
        DWORD code = 0;
        if (!entryAt(plan_.target, now, code)) return missingCode(code) && !plan_.entryExists;
        return plan_.entryExists && now.dwVolumeSerialNumber == plan_.volume && fileIndexOf(now) == plan_.fileIndex;
    }

    // Closes the new file and moves it over its target, keeping the old one's
    // attributes and creation time; on failure the target is as it was and
    // the new file is gone. (Wine's ReplaceFileW leaves a moment without
    // TOMCAT.BBS, hence MoveFileExW.)
    OsError putInPlace(bool complete) {
        const wchar_t* target = plan_.target.c_str();
        WIN32_FILE_ATTRIBUTE_DATA old{};
        // A link is replaced as an entry: what it leads to lends nothing.
        const bool plainFile = ::GetFileAttributesExW(target, GetFileExInfoStandard, &old) &&
                               !(old.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (plainFile) ::SetFileTime(handle_, &old.ftCreationTime, nullptr, nullptr);
        const bool closed = ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        if (!closed) {
            const OsError error = lastError();
            abandon();
            return error;
        }
        // The old file's attributes (hidden, archive) stay with the name.
        if (plainFile)
            ::SetFileAttributesW(temporary_.c_str(),
                                 old.dwFileAttributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
        const bool replaced = retriedWhileHeld(
            [&] { return ::MoveFileExW(temporary_.c_str(), target, MOVEFILE_REPLACE_EXISTING) != 0; }, complete);
        if (!replaced) {
            const DWORD code = ::GetLastError();
            // Stopped or not, a holder saw the old file while the new one waited.
            if (heldCode(code)) refusedByHolder_ = complete;
            OsError error = heldCode(code) ? heldError(code) : errorOf(code);
            if (complete && stopAsked()) error = stopRequest();
            abandon();
            return error;
        }
        temporary_.clear();
        if (complete && tag_ % kCleanUpOdds == 0) removeLeftovers();
        return {};
    }

    // Removes the temporaries that killed runs left behind (see above). Best
    // effort: a failure leaves them.
    void removeLeftovers() const {
        const std::wstring directory = plan_.target.substr(0, plan_.baseAt);
        const std::wstring name = base();
        WIN32_FIND_DATAW found{};
        HANDLE search = ::FindFirstFileExW((directory + L"." + name + L".*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (search == INVALID_HANDLE_VALUE) return;
        FILETIME clock{};
        ::GetSystemTimeAsFileTime(&clock);
        const std::uint64_t now = ticksOf(clock);
        std::size_t looked = 0;
        do {
            const std::uint64_t written = ticksOf(found.ftLastWriteTime);
            const bool stale = now > written ? now - written > kLeftoverAge : written - now > kLeftoverAge;
            // A live run's temporary refuses to be deleted.
            if (stale && !(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                isTemporaryFor(found.cFileName, name))
                ::DeleteFileW((directory + found.cFileName).c_str());
        } while (++looked < kMostEntriesLooked && !stopAsked() && ::FindNextFileW(search, &found));
        ::FindClose(search);
    }

    windows::OutputPlan plan_;
    std::wstring temporary_;  // the new file's name while it has one
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::uint32_t tag_ = 1;
    bool refusedByHolder_ = false;  // the complete file's move was refused while TOMCAT.BBS was held
};

class WindowsOs final : public Os {
public:
    Opened openShared(const std::string& name) override { return openChecked(name, GENERIC_READ, OPEN_EXISTING); }

    NewOutput createOutput(const std::string& name, std::span<const FileRef* const> inputs) override {
        if (OsError stop = stopRequest()) return {nullptr, stop, name};
        windows::OutputPlan plan = windows::planOutput(name, inputs);
        if (plan.error) return {nullptr, std::move(plan.error), name};
        auto file = std::make_unique<WindowsOutput>(std::move(plan));
        if (OsError error = file->open()) return {nullptr, error, name};
        return {std::move(file), {}, name};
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
        return readFrom(h, buffer, size, nullptr);
    }

    Result<std::size_t> readAt(Handle h, void* buffer, std::size_t size, std::int64_t offset) override {
        if (offset < 0) return {0, errorOf(ERROR_NEGATIVE_SEEK)};
        // On a handle opened for synchronous use, the offset is where this
        // read starts; the file pointer moves past what it reads.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        return readFrom(h, buffer, size, &at);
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
    OsError prepareProcess() override {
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
    // One read, at the file pointer or at `at`'s offset.
    static Result<std::size_t> readFrom(Handle h, void* buffer, std::size_t size, OVERLAPPED* at) {
        if (OsError stop = stopRequest()) return {0, stop};
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, kLargestTransfer));
        DWORD got = 0;
        if (!::ReadFile(handleOf(h), buffer, want, &got, at)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_HANDLE_EOF) return {0, {}};
            // Past what the file system can address no file reaches either.
            if (at != nullptr && code == ERROR_INVALID_PARAMETER) return {0, {}};
            return {0, errorOf(code)};
        }
        return {got, {}};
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
};

}  // namespace

windows::OutputPlan windows::planOutput(const std::string& name, std::span<const FileRef* const> inputs) {
    OutputPlan plan;
    const Result<std::wstring> wide = hostName(name);
    if (!wide.ok()) {
        plan.error = wide.error;
        return plan;
    }
    if (namesDevice(wide.value)) {
        plan.error = notRegular();
        return plan;
    }
    // The full path, extended-length: the temporary's name, longer than the
    // target's, is then not bound by the old path limit where the target is.
    const DWORD needed = ::GetFullPathNameW(wide.value.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    const DWORD n = needed == 0 ? 0 : ::GetFullPathNameW(wide.value.c_str(), needed, full.data(), nullptr);
    if (n == 0 || n >= needed) {
        plan.error = needed == 0 ? lastError() : errorOf(ERROR_INVALID_NAME);
        return plan;
    }
    full.resize(n);
    if (full.starts_with(L"\\\\?\\"))
        plan.target = std::move(full);
    else if (full.starts_with(L"\\\\"))
        plan.target = L"\\\\?\\UNC\\" + full.substr(2);
    else
        plan.target = L"\\\\?\\" + full;
    plan.baseAt = plan.target.find_last_of(L'\\') + 1;
    const std::size_t baseSize = plan.target.size() - plan.baseAt;
    if (baseSize == 0) {
        plan.error = notRegular();
        return plan;
    }
    if (baseSize + kTagRoom > kLongestComponent) {
        plan.error = errorOf(ERROR_FILENAME_EXCED_RANGE);
        return plan;
    }

    // The directory must be there and take a new file (the system's own
    // check of this user's access).
    const std::wstring directory = plan.target.substr(0, plan.baseAt);
    HANDLE dir = ::CreateFileW(directory.c_str(), FILE_ADD_FILE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        plan.error = withDriveHint(wide.value, errorOf(missingCode(code) ? ERROR_PATH_NOT_FOUND : code));
        if (code == ERROR_ACCESS_DENIED) plan.error.text = "its directory takes no new file (" + plan.error.text + ")";
        return plan;
    }
    BY_HANDLE_FILE_INFORMATION dirInfo{};
    const bool isDirectory =
        ::GetFileInformationByHandle(dir, &dirInfo) && (dirInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    ::CloseHandle(dir);
    if (!isDirectory) {
        plan.error = errorOf(ERROR_DIRECTORY);
        return plan;
    }

    BY_HANDLE_FILE_INFORMATION entry{};
    DWORD code = 0;
    if (!entryAt(plan.target, entry, code)) {
        // Missing (a dangling link too, which Wine shows as nothing): created.
        if (!missingCode(code)) plan.error = errorOf(code);
        return plan;
    }
    plan.entryExists = true;
    plan.volume = entry.dwVolumeSerialNumber;
    plan.fileIndex = fileIndexOf(entry);
    const DWORD attributes = ::GetFileAttributesW(plan.target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A link is replaced as an entry, never written through; but no file
        // takes the place of a link to a directory.
        HANDLE followed = ::CreateFileW(plan.target.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        BY_HANDLE_FILE_INFORMATION to{};
        const bool toDirectory = followed != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(followed, &to) &&
                                 (to.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        if (followed != INVALID_HANDLE_VALUE) ::CloseHandle(followed);
        if (toDirectory || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            plan.error =
                OsError{ERROR_DIRECTORY, ErrorClass::other, "it is a link to a directory, which no file may replace"};
            return plan;
        }
    } else {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            plan.error = notRegular();
            return plan;
        }
        // Windows itself refuses to replace a read-only file, but not every
        // system that runs this program does (Wine started by root), and the
        // sysop's read-only TOMCAT.BBS must stay as it is.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
            plan.error = errorOf(ERROR_ACCESS_DENIED);
            return plan;
        }
        // Its only name is the input's: the input would be gone. (Another
        // name of the same file keeps it; the move replaces this one.)
        for (const FileRef* input : inputs) {
            if (entry.nNumberOfLinks == 1 && input->fileNumber != 0 && input->fileNumber == plan.fileIndex &&
                input->device == plan.volume && !leadsElsewhere(plan.target, directory)) {
                std::string text = "it is the same file as " + input->file;
                if (!input->hostPath.empty()) text += " (" + input->hostPath + ")";
                plan.error = OsError{ERROR_ALREADY_EXISTS, ErrorClass::other, text + ", which the run reads"};
                return plan;
            }
        }
    }
    // The move needs to delete the entry: a holder that does not share
    // deleting refuses it, as it would refuse the move.
    HANDLE probe = INVALID_HANDLE_VALUE;
    const bool mayDelete = retriedWhileHeld(
        [&] {
            probe = ::CreateFileW(plan.target.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            return probe != INVALID_HANDLE_VALUE;
        },
        true);
    if (mayDelete) {
        ::CloseHandle(probe);
        return plan;
    }
    code = ::GetLastError();
    if (OsError stop = stopRequest())
        plan.error = stop;
    else if (code == ERROR_SHARING_VIOLATION)
        plan.error = heldError(code);
    else if (!missingCode(code))  // gone meanwhile: created
        plan.error = errorOf(code);
    return plan;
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
