// The Windows platform layer's own rules: where the program's name ends,
// devices refused before they are opened, the error classes with the
// system's wording, names in the OEM code page, and how TOMCAT.BBS is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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
    const auto writing = os.createReplacement(name);  // abandoned as it goes
    return {reading.error, writing.error};
}

TEST(WindowsOs, DevicesAndDirectoriesAreNoFilesAndAreNeverOpened) {
    TempDir dir;
    dir.write("SUB/X", "");
    const std::string inDir = dir.path().string() + "\\";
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
    const auto created = os.createReplacement(path("READONLY.BBS"));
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
        os.createReplacement(std::string(1, static_cast<char>(letter + 'a' - 'A')) + ":CONF1\\TOMCAT.BBS");
    EXPECT_EQ(created.error.text, expected);
    EXPECT_EQ(platform::windows::checkReplaceable(drive + "\\TOMCAT.BBS").error.text, expected);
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
    auto& os = platform::nativeOs();
    auto created = os.createReplacement(file.string());
    ASSERT_TRUE(created.ok()) << created.error.text;
    EXPECT_EQ(os.write(created.file.handle, "new", 3).value, 3u);
    EXPECT_EQ(slurp(dir.path() / "TOMCAT.BBS"), "old text") << "until the new file is complete";
    EXPECT_FALSE(created.file.commit());
    EXPECT_EQ(slurp(dir.path() / "TOMCAT.BBS"), "new");
    EXPECT_TRUE(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(created.file.commitEmpty());
    EXPECT_EQ(slurp(dir.path() / "TOMCAT.BBS"), "");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"TOMCAT.BBS"}) << "no temporary remains";
}

// Temporaries that killed runs left behind go with the next replacement,
// but not one a live run has open or wrote within the hour.
TEST(WindowsOs, LeftoverTemporariesOfKilledRunsAreRemoved) {
    TempDir dir;
    dir.write("TOMCAT.BBS", "old");
    struct Leftover {
        const char* name;
        bool old;
        bool open;
        bool removed;
    };
    const std::vector<Leftover> leftovers = {
        {".TOMCAT.BBS.4242-7", true, false, true},
        {".TOMCAT.BBS.4243-8", true, true, false},
        {".TOMCAT.BBS.4244-9", false, false, false},
        {".TOMCAT.BBS.bak", true, false, false},
    };
    std::vector<HANDLE> held;
    std::vector<std::string> kept = {"TOMCAT.BBS"};
    for (const Leftover& l : leftovers) {
        dir.write(l.name, "a full TOMCAT.BBS");
        HANDLE h = ::CreateFileW((dir.path() / l.name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        if (l.old) {
            FILETIME now{};
            ::GetSystemTimeAsFileTime(&now);
            ULARGE_INTEGER t{};
            t.LowPart = now.dwLowDateTime;
            t.HighPart = now.dwHighDateTime;
            t.QuadPart -= 2ull * 3600ull * 10'000'000ull;
            const FILETIME before{t.LowPart, t.HighPart};
            ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &before));
        }
        if (l.open)
            held.push_back(h);
        else
            ::CloseHandle(h);
        if (!l.removed) kept.push_back(l.name);
    }
    std::sort(kept.begin(), kept.end());
    auto& os = platform::nativeOs();
    auto created = os.createReplacement((dir.path() / "TOMCAT.BBS").string());
    ASSERT_TRUE(created.ok()) << created.error.text;
    EXPECT_FALSE(created.file.commit());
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
    EXPECT_EQ(os.read(opened.value, bytes, sizeof bytes).value, 5u);
    EXPECT_EQ(std::string(bytes), "plain");
    os.close(opened.value);
    // The same byte read as Windows-1252 would be another character.
    EXPECT_FALSE(os.openShared((dir.path() / "CAF").string() + "\xc9.TXT").ok());
}

}  // namespace
}  // namespace kestrin
