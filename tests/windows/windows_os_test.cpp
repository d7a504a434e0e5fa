// The Windows platform layer's own rules: where the program's name ends,
// devices refused before they are opened, the error classes with the
// system's wording, names in the OEM code page, and how TOMCAT.BBS is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "names/names.hpp"
#include "platform/os.hpp"
#include "platform/windows_command_line.hpp"
#include "platform/windows_host.hpp"
#include "support/e2e.hpp"
#include "support/host_windows.hpp"

namespace kestrin {
namespace {

using testing::slurp;
using testing::TempDir;
namespace win = testing::windows;

TEST(WindowsCommandLine, TheTailStartsAfterTheNameTheSystemStarted) {
    struct Case {
        std::wstring line;
        std::wstring tail;
    };
    // A quoted name ends at its closing quote, an unquoted one at the first blank or tab. The tail
    // keeps everything after that, separators and later quotes included, so "kestrin   a.txt  b  "
    // gives "   a.txt  b  ". A quote that is never closed takes the whole line and leaves an empty
    // tail.
    const std::vector<Case> cases = {
        {L"", L""},
        {L"kestrin.exe", L""},
        {L"kestrin.exe master.txt", L" master.txt"},
        {L"kestrin   a.txt  b  ", L"   a.txt  b  "},
        {L"kestrin\tmaster.txt", L"\tmaster.txt"},
        {L"kestrin \"quoted name\" x", L" \"quoted name\" x"},
        {L"\"C:\\Program Files\\BBS\\kestrin.exe\" master.txt", L" master.txt"},
        {L"\"C:\\BBS\\kestrin.exe\"master.txt", L"master.txt"},
        {L"\"C:\\BBS\\kestrin.exe\"", L""},
        {L"\"an unclosed quote master.txt", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(win::toOem(c.line));
        EXPECT_EQ(platform::afterProgramName(c.line), c.tail);
    }
}

// The error of opening `name` for reading and for writing.
std::pair<platform::OsError, platform::OsError> openErrors(const std::string& name) {
    auto& os = platform::nativeOs();
    const auto reading = os.openShared(name);
    if (reading.ok()) static_cast<void>(os.close(reading.value));
    const auto writing = os.createOutput(name, {});  // abandoned as it goes
    return {reading.error, writing.error};
}

TEST(WindowsOs, DevicesAndDirectoriesAreNoFilesAndAreNeverOpened) {
    TempDir dir;
    // The file makes SUB a directory, the last name in the list, and is the only entry the final
    // listing may show.
    dir.write("SUB/X", "");
    const std::string inDir = dir.path().string() + "\\";
    // Device names are tried bare, in lower case, with an extension, through the device namespace,
    // at a drive's root and inside a directory that exists. An extension or a directory in front
    // does not turn them into files.
    const std::vector<std::string> names = {"CON",
                                            "con",
                                            "NUL",
                                            "COM1",
                                            "PRN",
                                            "AUX",
                                            "LPT1",
                                            "nul.txt",
                                            "CON.DAT",
                                            "\\\\.\\NUL",
                                            "C:\\NUL",
                                            inDir + "NUL",
                                            inDir + "COM1.TXT",
                                            inDir + "SUB"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto [reading, writing] = openErrors(name);
        EXPECT_EQ(reading.text, "not a regular file");
        EXPECT_EQ(writing.text, "not a regular file");
        // The class is "other", not "denied": the refusal comes from the kind of thing named, not
        // from sharing or access rights.
        EXPECT_EQ(reading.errorClass, platform::ErrorClass::other);
    }
    EXPECT_EQ(dir.files(), std::vector<std::string>{"SUB/X"}) << "nothing was created";
}

TEST(WindowsOs, SharingViolationsAndAccessDeniedAreDeniedWithTheSystemsWording) {
    TempDir dir;
    dir.write("LOCKED.DAT", "bytes");
    dir.write("READONLY.BBS", "old");
    const auto path = [&](const char* name) { return (dir.path() / name).string(); };
    auto& os = platform::nativeOs();

    HANDLE exclusive = ::CreateFileW((dir.path() / "LOCKED.DAT").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    const auto shared = os.openShared(path("LOCKED.DAT"));
    ::CloseHandle(exclusive);
    EXPECT_EQ(shared.error.code, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(shared.error.errorClass, platform::ErrorClass::denied);
    EXPECT_EQ(shared.error.text, win::systemText(ERROR_SHARING_VIOLATION));

    ASSERT_TRUE(::SetFileAttributesW((dir.path() / "READONLY.BBS").c_str(), FILE_ATTRIBUTE_READONLY));
    const auto created = os.createOutput(path("READONLY.BBS"), {});
    ::SetFileAttributesW((dir.path() / "READONLY.BBS").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(created.error.code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(created.error.errorClass, platform::ErrorClass::denied);
    EXPECT_EQ(created.error.text, win::systemText(ERROR_ACCESS_DENIED));
    EXPECT_EQ(slurp(dir.path() / "READONLY.BBS"), "old");

    const auto missing = os.openShared(path("MISSING.DAT"));
    EXPECT_EQ(missing.error.code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing.error.errorClass, platform::ErrorClass::other);
    EXPECT_FALSE(missing.error.text.empty());
    EXPECT_EQ(missing.error.text.find_first_of("\r\n"), std::string::npos);
}

std::unique_ptr<platform::OutputFile> outputFor(const std::filesystem::path& file,
                                                std::span<const FileRef* const> inputs = {}) {
    auto created = platform::nativeOs().createOutput(file.string(), inputs);
    EXPECT_TRUE(created.ok()) << created.error.text;
    return std::move(created.file);
}

// A drive letter that nothing is mapped to: the open, the replacement and its
// check all name the fix instead of "path not found".
TEST(WindowsOs, AnUnmappedDriveLetterNamesItsFix) {
    const DWORD mapped = ::GetLogicalDrives();
    char letter = 0;
    for (char c = 'Q'; c <= 'Y' && letter == 0; ++c)
        if (!(mapped & (1u << (c - 'A')))) letter = c;
    if (letter == 0) GTEST_SKIP() << "every letter from Q: to Y: is mapped";
    const std::string drive{letter, ':'};
    const std::string expected = names::unmappedDriveText(letter);
    EXPECT_NE(expected.find("subst " + drive), std::string::npos) << expected;
    platform::Os& os = platform::nativeOs();
    const auto opened = os.openShared(drive + "\\BBS\\CFG\\MAKEWILD.DAT");
    EXPECT_TRUE(opened.error.nameProblem);
    EXPECT_EQ(opened.error.text, expected);
    const auto created =
        os.createOutput(std::string(1, static_cast<char>(letter + 'a' - 'A')) + ":CONF1\\TOMCAT.BBS", {});
    EXPECT_EQ(created.error.text, expected);
    EXPECT_EQ(platform::windows::planOutput(drive + "\\TOMCAT.BBS", {}).error.text, expected);
    EXPECT_TRUE(platform::windows::driveUnmapped(drive + "\\X"));
    EXPECT_FALSE(platform::windows::driveUnmapped("C:\\X"));
    EXPECT_FALSE(platform::windows::driveUnmapped("X"));
}

TEST(WindowsOs, AnExistingHiddenFileIsReplacedAndKeepsItsAttributes) {
    TempDir dir;
    dir.write("TOMCAT.BBS", "old text");
    const auto file = dir.path() / "TOMCAT.BBS";
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN);
    if (!(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN))
        GTEST_SKIP() << "this file system keeps no hidden attribute";
    auto output = outputFor(file);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->write("new", 3).value, 3u);
    EXPECT_EQ(slurp(file), "old text") << "until the new file is complete";
    EXPECT_FALSE(output->commit());
    EXPECT_EQ(slurp(file), "new");
    EXPECT_TRUE(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    auto failed = outputFor(file);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->commitEmpty());
    EXPECT_EQ(slurp(file), "");
    EXPECT_TRUE(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(dir.files(), std::vector<std::string>{"TOMCAT.BBS"}) << "no temporary remains";
}

// Opens `file` here as another program would, until the object goes.
class Held {
public:
    Held(const std::filesystem::path& file, DWORD share)
        : h_(::CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
        EXPECT_NE(h_, INVALID_HANDLE_VALUE);
    }
    ~Held() { release(); }
    void release() {
        if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_;
};

// Whether TOMCAT.BBS may be replaced asks only for deleting it: a holder
// that shares deleting passes; one that does not is waited for about a
// second and then named as such.
TEST(WindowsOs, AHolderThatKeepsTomcatBbsFromBeingReplacedIsWaitedForThenNamed) {
    struct Case {
        const char* what;
        DWORD share;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"sharing nothing", 0, true},
        {"sharing reading", FILE_SHARE_READ, true},
        {"sharing reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"sharing reading and deleting", FILE_SHARE_READ | FILE_SHARE_DELETE, false},
        {"sharing everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("TOMCAT.BBS", "old");
        const Held held(dir.path() / "TOMCAT.BBS", c.share);
        const auto started = std::chrono::steady_clock::now();
        const auto created = platform::nativeOs().createOutput((dir.path() / "TOMCAT.BBS").string(), {});
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(created.ok(), !c.refused) << created.error.text;
        if (c.refused) {
            EXPECT_EQ(created.error.errorClass, platform::ErrorClass::denied);
            EXPECT_EQ(created.error.text, "it is held open by another program (" +
                                              win::systemText(ERROR_SHARING_VIOLATION) + "; waited 1 s)");
            EXPECT_GE(took, std::chrono::milliseconds(800)) << "it was waited for";
            EXPECT_EQ(dir.files(), std::vector<std::string>{"TOMCAT.BBS"}) << "nothing was created";
        }
    }
    // Let go within the wait: the run goes on.
    TempDir dir;
    dir.write("TOMCAT.BBS", "old");
    Held held(dir.path() / "TOMCAT.BBS", 0);
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held.release();
    });
    const auto created = platform::nativeOs().createOutput((dir.path() / "TOMCAT.BBS").string(), {});
    letGo.join();
    EXPECT_TRUE(created.ok()) << created.error.text;
}

// A failed run leaves TOMCAT.BBS empty only where it is the file the run
// found at its start (or still missing), and never after a holder refused
// the complete file's move: that holder keeps seeing the file it had.
TEST(WindowsOs, AFailedRunEmptiesOnlyTheTomcatBbsItFound) {
    struct Case {
        const char* what;
        bool existed;
        std::function<void(const std::filesystem::path&)> meanwhile;
        std::string left;  // TOMCAT.BBS afterwards; "" = empty
    };
    const auto putByAnotherNode = [](const std::filesystem::path& file) {
        const auto other = file.parent_path() / ".other-node";
        std::ofstream(other, std::ios::binary) << "another node's header";
        ASSERT_TRUE(::MoveFileExW(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
    };
    const std::vector<Case> cases = {
        {"as it was", true, [](const std::filesystem::path&) {}, ""},
        {"still missing", false, [](const std::filesystem::path&) {}, ""},
        {"replaced by another node", true, putByAnotherNode, "another node's header"},
        {"created by another node", false, putByAnotherNode, "another node's header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto file = dir.path() / "TOMCAT.BBS";
        if (c.existed) dir.write("TOMCAT.BBS", "the previous caller's header");
        auto output = outputFor(file);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->write("part of it", 10).value, 10u);
        c.meanwhile(file);
        EXPECT_FALSE(output->commitEmpty());
        EXPECT_EQ(slurp(file), c.left);
        EXPECT_EQ(dir.files(), std::vector<std::string>{"TOMCAT.BBS"});
    }

    TempDir dir;
    const auto file = dir.path() / "TOMCAT.BBS";
    dir.write("TOMCAT.BBS", "the previous caller's header");
    auto output = outputFor(file);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->write("new", 3).value, 3u);
    // Shares deleting, so the plan let it be, yet the move is refused: under
    // Wine for any open file, on Windows by classic rename rules.
    Held held(file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    const platform::OsError refused = output->commit();
    if (!refused) GTEST_SKIP() << "this system moves a file over one held open";
    EXPECT_EQ(refused.errorClass, platform::ErrorClass::denied);
    EXPECT_TRUE(refused.text.starts_with("it is held open by another program")) << refused.text;
    held.release();
    EXPECT_FALSE(output->commitEmpty());
    EXPECT_EQ(slurp(file), "the previous caller's header") << "as the holder last saw it";
    EXPECT_EQ(dir.files(), std::vector<std::string>{"TOMCAT.BBS"});
}

// Refused before any work: the only name of a file the run reads, and a
// directory that is missing or a file. Another name of that file is only an
// entry that the move replaces.
TEST(WindowsOs, TomcatBbsThatIsAFileTheRunReadsIsRefusedAndAnotherNameOfItIsReplaced) {
    TempDir dir;
    dir.write("TOMCAT.BBS", "the user file");
    auto& os = platform::nativeOs();
    const auto input = os.openShared((dir.path() / "TOMCAT.BBS").string());
    ASSERT_TRUE(input.ok()) << input.error.text;
    os.close(input.value);
    ASSERT_NE(input.fileNumber, 0u) << "a Windows open tells the file's identity";
    const FileRef read{"ALLUSERS.DAT", "USERS\\ALLUSERS.DAT", "C:\\BBS\\USERS\\ALLUSERS.DAT", "",
                       input.device,   input.fileNumber};
    const FileRef* const reads[] = {&read};
    const auto same = os.createOutput((dir.path() / "TOMCAT.BBS").string(), reads);
    EXPECT_FALSE(same.ok());
    EXPECT_EQ(same.error.text,
              "it is the same file as ALLUSERS.DAT (C:\\BBS\\USERS\\ALLUSERS.DAT), which the run reads");

    ASSERT_TRUE(::CreateHardLinkW((dir.path() / "ALLUSERS.DAT").c_str(), (dir.path() / "TOMCAT.BBS").c_str(), nullptr));
    auto output = outputFor(dir.path() / "TOMCAT.BBS", reads);
    ASSERT_TRUE(output);
    EXPECT_FALSE(output->commit());
    EXPECT_EQ(slurp(dir.path() / "TOMCAT.BBS"), "");
    EXPECT_EQ(slurp(dir.path() / "ALLUSERS.DAT"), "the user file");

    for (const char* name : {"MISSING\\TOMCAT.BBS", "ALLUSERS.DAT\\TOMCAT.BBS"}) {
        SCOPED_TRACE(name);
        const auto refused = os.createOutput((dir.path() / name).string(), {});
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(refused.error.errorClass, platform::ErrorClass::other) << refused.error.text;
    }
}

// The temporary beside TOMCAT.BBS is longer than its name; a name that
// fits the old path limit must not fail only when it is to be moved. (Wine
// keeps no such limit: there this passes either way.)
TEST(WindowsOs, ATomcatBbsNameJustWithinThePathLimitIsReplaced) {
    TempDir dir;
    const std::wstring base = std::filesystem::absolute(dir.path()).wstring();
    const std::size_t room = 255 - base.size() - std::wstring(L"\\\\TOMCAT.BBS").size();
    ASSERT_LT(room, 200u);
    const auto folder = dir.path() / std::wstring(room, L'd');
    std::filesystem::create_directory(folder);
    const auto file = folder / "TOMCAT.BBS";
    ASSERT_EQ(std::filesystem::absolute(file).wstring().size(), 255u);
    std::ofstream(file, std::ios::binary) << "old";
    auto output = outputFor(file);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->write("new", 3).value, 3u);
    EXPECT_FALSE(output->commit());
    EXPECT_EQ(slurp(file), "new");
}

// Both programs say they take paths past the old limit, where the system
// is set to allow them: their one application manifest.
TEST(WindowsOs, BothProgramsAreLongPathAware) {
    for (const wchar_t* program : {L"kestrin.exe", L"kestrin-inspect.exe"}) {
        const auto path = win::besideTests(program);
        SCOPED_TRACE(path.string());
        if (!std::filesystem::exists(path)) continue;  // kestrin-inspect not built
        HMODULE image =
            ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(image, nullptr);
        HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // the process's manifest
        ASSERT_NE(found, nullptr);
        const std::string manifest(static_cast<const char*>(::LockResource(::LoadResource(image, found))),
                                   ::SizeofResource(image, found));
        ::FreeLibrary(image);
        EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos) << manifest;
    }
}

// Temporaries that killed runs left behind: only names of the exact shape a
// run makes, not open (a live run's), last written over an hour away from
// now. The clean-up comes on one successful run in sixteen.
TEST(WindowsOs, LeftoverTemporariesOfKilledRunsAreRemoved) {
    TempDir dir;
    dir.write("TOMCAT.BBS", "old");
    constexpr std::int64_t kHours = 3600ll * 10'000'000ll;
    struct Leftover {
        const char* name;
        std::int64_t age;  // 100 ns ticks before now; negative: ahead
        bool open;
        bool removed;
    };
    const std::vector<Leftover> leftovers = {
        {".TOMCAT.BBS.4242-0000007a", 2 * kHours, false, true},
        {".TOMCAT.BBS.4243-0000007b", 2 * kHours, true, false},
        {".TOMCAT.BBS.4244-0000007c", kHours / 2, false, false},
        {".TOMCAT.BBS.4245-0000007d", -2 * kHours, false, true},
        {".TOMCAT.BBS.4246-0000007e", -kHours / 2, false, false},
        {".TOMCAT.BBS.2024-12", 2 * kHours, false, false},
        {".TOMCAT.BBS.1-2-3", 2 * kHours, false, false},
        {".TOMCAT.BBS.0424-0000007f", 2 * kHours, false, false},
        {".TOMCAT.BBS.4247-0000ABCD", 2 * kHours, false, false},
        {".TOMCAT.BBS.4248-0000007f0", 2 * kHours, false, false},
        {".TOMCAT.BBS.bak", 2 * kHours, false, false},
    };
    std::vector<HANDLE> held;
    std::vector<std::string> kept = {"TOMCAT.BBS"};
    for (const Leftover& l : leftovers) {
        dir.write(l.name, "a full TOMCAT.BBS");
        HANDLE h = ::CreateFileW((dir.path() / l.name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        FILETIME now{};
        ::GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER t{};
        t.LowPart = now.dwLowDateTime;
        t.HighPart = now.dwHighDateTime;
        t.QuadPart = static_cast<std::uint64_t>(static_cast<std::int64_t>(t.QuadPart) - l.age);
        const FILETIME written{t.LowPart, t.HighPart};
        ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &written));
        if (l.open)
            held.push_back(h);
        else
            ::CloseHandle(h);
        if (!l.removed) kept.push_back(l.name);
    }
    std::sort(kept.begin(), kept.end());
    // The chance that none of 300 runs cleans is below one in a billion.
    for (int run = 0; run < 300; ++run) {
        auto output = outputFor(dir.path() / "TOMCAT.BBS");
        ASSERT_TRUE(output);
        ASSERT_FALSE(output->commit());
    }
    EXPECT_EQ(dir.files(), kept);
    for (HANDLE h : held) ::CloseHandle(h);
}

TEST(WindowsOs, NamesAreBytesOfTheOemCodePage) {
    if (::GetOEMCP() != 437) GTEST_SKIP() << "the OEM code page is " << ::GetOEMCP() << ", not 437";
    TempDir dir;
    dir.write("PLAIN.TXT", "plain");
    // "CAFÉ.TXT": É is byte 0x90 in code page 437.
    std::filesystem::rename(dir.path() / "PLAIN.TXT", dir.path() / L"CAF\u00c9.TXT");
    auto& os = platform::nativeOs();
    const auto opened = os.openShared((dir.path() / "CAF").string() + "\x90.TXT");
    ASSERT_TRUE(opened.ok()) << opened.error.text;
    char bytes[8] = {};
    // Eight bytes are asked for and the file has five, so the count is 5. The zeroed rest of the
    // buffer ends the string compared next.
    EXPECT_EQ(os.read(opened.value, bytes, sizeof bytes).value, 5u);
    EXPECT_EQ(std::string(bytes), "plain");
    os.close(opened.value);
    // The same byte read as Windows-1252 would be another character.
    EXPECT_FALSE(os.openShared((dir.path() / "CAF").string() + "\xc9.TXT").ok());
}

}  // namespace
}  // namespace kestrin
