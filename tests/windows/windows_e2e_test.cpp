// kestrin.exe as a Windows BBS meets it: host files the BBS holds open,
// names with code page 437 bytes, device names, a read-only TOMCAT.BBS,
// drive-letter and 8.3 paths, and the command line exactly as written.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bbs_run.hpp"
#include "support/host_windows.hpp"

namespace kestrin::testing {
namespace {

namespace fs = std::filesystem;
using fixtures::Bbs;
using Files = std::vector<std::string>;
using Share = windows::Holder::Share;

// A clean run exits with 0, prints the start lines and nothing more, and leaves standard error
// empty, so an extra message fails the test even when the exit code is right. It does not look at
// TOMCAT.BBS; callers compare that themselves.
void expectCleanRun(const RunResult& result) {
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, startLines());
    EXPECT_EQ(result.err, "");
}

TEST(WindowsE2e, HostFilesTheBbsHoldsOpenForWritingAreRead) {
    TempDir dir;
    const Bbs bbs = sampleBbs();
    fixtures::writeBbs(dir.path(), bbs);
    const std::vector<fs::path> held = {dir.path() / "DOOR.SYS",         dir.path() / "USERS/ALLUSERS.DAT",
                                        dir.path() / "CFG/MAKEWILD.DAT", dir.path() / "CFG/CONFDESC.DAT",
                                        dir.path() / "CFG/TOMCAT.CFG",   dir.path() / "MASTER.TXT"};
    // The holder has these files open for writing, and Windows refuses a later open whose share
    // mode does not allow access already granted. The run therefore passes only if kestrin shares
    // writing on each file it opens here. The holder has to stay in scope until the run is over.
    const windows::Holder holder(held, Share::readWrite);
    expectCleanRun(runKestrin(dir.path(), {"MASTER.TXT"}));
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), kSampleOutput);
}

TEST(WindowsE2e, AFileTheBbsHoldsWithoutSharingCannotBeOpened) {
    for (const std::string file : {"DOOR.SYS", "ALLUSERS.DAT"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        fixtures::writeBbs(dir.path(), sampleBbs());
        // ALLUSERS.DAT lies in USERS, but the message expected below gives the bare file name, so
        // the path is kept apart from the name.
        const fs::path path = file == "DOOR.SYS" ? dir.path() / "DOOR.SYS" : dir.path() / "USERS/ALLUSERS.DAT";
        const windows::Holder holder({path}, Share::none);
        const RunResult result = runKestrin(dir.path(), {"MASTER.TXT"});
        EXPECT_EQ(result.out, startLines() + "Unable to open " + file + "\r\n");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(diagnosticProblem(result.err, {file, windows::systemText(ERROR_SHARING_VIOLATION)}), "");
        // The host files are read before the output is touched: with either one denied, TOMCAT.BBS
        // is not even created.
        EXPECT_FALSE(dir.exists("CONF1/TOMCAT.BBS"));
    }
}

TEST(WindowsE2e, NamesWithCodePage437BytesOpenTheFilesTheyNamed) {
    if (::GetOEMCP() != 437) GTEST_SKIP() << "the OEM code page is " << ::GetOEMCP() << ", not 437";
    // Byte 0x82 is é in code page 437: DOOR.SYS names CFGé\ and USERSé\,
    // CONFDESC.DAT names CONFé\, the command line names éTé.TXT.
    TempDir dir;
    // The drop file and CONFDESC.DAT carry the names as code page 437 bytes, while configFilesDir
    // and userFilesDir tell the fixture where to put the files. They are written under plain ASCII
    // names first and then renamed through wide strings, so the names on disk do not depend on the
    // conversion under test.
    Bbs bbs = sampleBbs();
    bbs.dropFile->configDir = "CFG\x82\\";
    bbs.dropFile->userFileDir = "USERS\x82\\";
    bbs.configFilesDir = "CFG/";
    bbs.userFilesDir = "USERS/";
    bbs.confDesc->conferences[1].dir = "CONF\x82\\";
    bbs.makeConferenceDirs = false;
    bbs.master = "caf\x82 @TCTIME@\r\n";
    fixtures::writeBbs(dir.path(), bbs);
    fs::rename(dir.path() / "CFG", dir.path() / L"CFG\u00e9");
    fs::rename(dir.path() / "USERS", dir.path() / L"USERS\u00e9");
    fs::rename(dir.path() / "MASTER.TXT", dir.path() / L"\u00e9T\u00e9.TXT");
    fs::create_directory(dir.path() / L"CONF\u00e9");

    // The argument is in lower case, and the file is found under its upper-case name.
    expectCleanRun(runKestrin(dir.path(), {"\x82t\x82.txt"}));
    // Text is not converted: byte 0x82 of the master file arrives as 0x82, and only @TCTIME@ is
    // expanded.
    EXPECT_EQ(slurp(dir.path() / L"CONF\u00e9" / "TOMCAT.BBS"), "caf\x82 18:42\r\n");

    // The message shows the name's bytes, unchanged, on redirected output.
    const RunResult missing = runKestrin(dir.path(), {"\x82t\x82\x82.txt"});
    // Upper-casing touches ASCII letters only: t becomes T, but 0x82 stays 0x82 and does not
    // become 0x90, which is É in this code page.
    EXPECT_EQ(missing.out, startLines() + "Unable to open \x82T\x82\x82.TXT\r\n");
    EXPECT_EQ(missing.exitCode, 1);
}

TEST(WindowsE2e, ACharacterTheOemCodePageLacksNamesNoFile) {
    // Without "best fit", ā does not turn into a, so A.TXT is not opened.
    TempDir dir;
    Bbs bbs = sampleBbs();
    // A.TXT exists, so a conversion that turned ā into a would find it and the run would succeed.
    bbs.masterName = "A.TXT";
    fixtures::writeBbs(dir.path(), bbs);
    // The command line is passed as wide text, because ā has no byte in the OEM code page that an
    // ordinary argument could carry.
    const RunResult result = windows::runCommandLine(dir.path(), windows::kestrinCommandLine() + L" \u0101.txt");
    // The character is replaced by a question mark, which no Windows file name may contain, so the
    // open cannot hit another file by chance.
    EXPECT_EQ(result.out, startLines() + "Unable to open ?.TXT\r\n");
    EXPECT_EQ(result.exitCode, 1);
}

TEST(WindowsE2e, DeviceNamesAsTheMasterFileFailLikeAMissingFile) {
    for (const std::string name : {"CON", "con", "NUL", "COM1", "PRN", "AUX", "nul.txt", "C:\\NUL"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        Bbs bbs = sampleBbs();
        // The fixture gets no master file; the only thing the argument could name is the device.
        bbs.master.reset();
        dir.write("CONF1/TOMCAT.BBS", "old");
        const BbsRun run = runBbs(dir, bbs, {name});
        std::string formed = name;
        // The expected name is upper-cased for ASCII letters alone, independent of the locale:
        // "nul.txt" is reported as "NUL.TXT".
        for (char& c : formed) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        EXPECT_EQ(run.result.out, startLines() + "Unable to open " + formed + "\r\n");
        EXPECT_EQ(run.result.exitCode, 1);
        EXPECT_EQ(diagnosticProblem(run.result.err, {"master file", formed, "not a regular file"}), "");
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "") << "emptied before the master is opened";
    }
}

TEST(WindowsE2e, AReadOnlyTomcatBbsIsNotWritten) {
    TempDir dir;
    dir.write("CONF1/TOMCAT.BBS", "old");
    const fs::path output = dir.path() / "CONF1/TOMCAT.BBS";
    ASSERT_TRUE(::SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_READONLY));
    // The attribute is cleared straight after the run, before the checks, because Windows refuses
    // to delete a read-only file and the temporary directory has to go.
    const BbsRun run = runBbs(dir, sampleBbs());
    ::SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(run.result.out, startLines() + "Unable to open CONF1/TOMCAT.BBS\r\n");
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_EQ(diagnosticProblem(run.result.err, {"CONF1/TOMCAT.BBS", windows::systemText(ERROR_ACCESS_DENIED)}), "");
    // Here the old content survives, since the output could not be opened at all; a master file
    // that fails to open leaves an empty TOMCAT.BBS instead.
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "old");
}

// The sample BBS with DOOR.SYS naming the configuration and user files by
// `configDir` and `userFileDir`, and conference 1 by `conferenceDir`.
RunResult runWithDirectories(const TempDir& dir, const std::string& configDir, const std::string& userFileDir,
                             const std::string& conferenceDir, const std::string& configFiles = "CFG/") {
    // The same directories are described twice: the drop file gets the spelling under test, the
    // fixture gets a plain relative one. The run succeeds only if both lead to the same place.
    Bbs bbs = sampleBbs();
    bbs.dropFile->configDir = configDir;
    bbs.dropFile->userFileDir = userFileDir;
    bbs.configFilesDir = configFiles;
    bbs.userFilesDir = "USERS/";
    bbs.confDesc->conferences[1].dir = conferenceDir;
    bbs.makeConferenceDirs = false;
    fixtures::writeBbs(dir.path(), bbs);
    // The output directory is always CONF1 below the test directory, however conferenceDir spells
    // it, so it is made here by its plain name.
    fs::create_directories(dir.path() / "CONF1");
    return runKestrin(dir.path(), {"MASTER.TXT"});
}

std::string slashesInLowerCase(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes from 0x80 up have where char is signed. "C:\Tmp\CFG" becomes "c:/tmp/cfg".
    for (char& c : text) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(WindowsE2e, DriveLetterPathsAreTheHostsOwn) {
    struct Case {
        const char* what;
        std::string (*directory)(const std::string& root, const std::string& sub);  // root: C:\...
    };
    // Captureless lambdas convert to the plain function pointer in Case. For root "C:\T" and sub
    // "CFG" they give "C:\T\CFG\", "c:/t/cfg/" and "\T\CFG\"; the last has no drive letter and is
    // resolved on the current drive.
    const std::vector<Case> cases = {
        {"backslashes", [](const std::string& root, const std::string& sub) { return root + "\\" + sub + "\\"; }},
        {"lower case and slashes",
         [](const std::string& root, const std::string& sub) { return slashesInLowerCase(root + "\\" + sub) + "/"; }},
        {"drive-relative",
         [](const std::string& root, const std::string& sub) { return root.substr(2) + "\\" + sub + "\\"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string root = fs::absolute(dir.path()).string();
        // The drive-relative case cuts off the first two characters, which is right only for a
        // root that starts with a drive letter, a colon and a backslash.
        ASSERT_EQ(root.substr(1, 2), ":\\");
        std::string conference = c.directory(root, "CONF1");
        // The length counts the closing separator: 67 characters are still used, 68 fall back to
        // the relative name. The configuration and user directories keep the tested spelling
        // either way.
        if (conference.size() > 67) conference = "CONF1\\";  // what CONFDESC.DAT holds at most
        expectCleanRun(runWithDirectories(dir, c.directory(root, "CFG"), c.directory(root, "USERS"), conference));
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), kSampleOutput);
    }
}

TEST(WindowsE2e, DriveZIsTheUnixRootUnderWine) {
    TempDir dir;
    const std::string unixName = windows::unixNameUnderWine(dir.path());
    if (unixName.empty()) GTEST_SKIP() << "not running under Wine";
    // A Unix name of "/tmp/x" becomes "Z:\tmp\x", to which the subdirectories are added.
    std::string onZ = "Z:" + unixName;
    for (char& c : onZ) c = c == '/' ? '\\' : c;
    expectCleanRun(runWithDirectories(dir, onZ + "\\CFG\\", onZ + "\\USERS\\", "CONF1\\"));
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), kSampleOutput);
}

TEST(WindowsE2e, EightDotThreeNamesAreTheHostsOwn) {
    TempDir dir;
    // The directory must exist before its short name is asked for, since the system looks the name
    // up on disk.
    fs::create_directories(dir.path() / "CONFIGURATION FILES");
    wchar_t shortName[MAX_PATH] = {};
    const DWORD n = ::GetShortPathNameW((dir.path() / "CONFIGURATION FILES").c_str(), shortName, MAX_PATH);
    const fs::path shortPath(std::wstring(shortName, n));
    // A length of 0 means the call failed; an unchanged last component means the directory has no
    // short name of its own. Neither leaves anything to test.
    if (n == 0 || shortPath.filename() == "CONFIGURATION FILES") GTEST_SKIP() << "this file system makes no 8.3 names";
    const std::string configDir = shortPath.string() + "\\";
    expectCleanRun(runWithDirectories(dir, configDir, "USERS\\", "CONF1\\", "CONFIGURATION FILES/"));
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), kSampleOutput);
}

TEST(WindowsE2e, TheCommandLineIsTakenAsWritten) {
    struct Case {
        std::wstring tail;  // after the program's name
        std::string out;    // after the start lines
    };
    // Only leading blanks are dropped. Quotes, a leading tab and the two blanks inside the third
    // tail become part of the name, which is upper-cased and looked for as a whole.
    const std::vector<Case> cases = {
        {L"   master.txt", ""},
        {L" \"master.txt\"", "Unable to open \"MASTER.TXT\"\r\n"},
        {L" master.txt  extra", "Unable to open MASTER.TXT  EXTRA\r\n"},
        {L"\tmaster.txt", "Unable to open \tMASTER.TXT\r\n"},
        {L"", "\r\nUsage: KESTRIN <masterfile>\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(windows::toOem(c.tail));
        TempDir dir;
        fixtures::writeBbs(dir.path(), sampleBbs());
        const RunResult result = windows::runCommandLine(dir.path(), windows::kestrinCommandLine() + c.tail);
        EXPECT_EQ(result.out, startLines() + c.out);
        // An empty expected message means success, 0. Otherwise an empty tail gives the usage text
        // and 2, and a name that cannot be opened gives 1.
        EXPECT_EQ(result.exitCode, c.out.empty() ? 0 : c.tail.empty() ? 2 : 1);
    }
}

TEST(WindowsE2e, AQuotedProgramNameWithBlanksIsNoPartOfTheName) {
    TempDir dir;
    fixtures::writeBbs(dir.path(), sampleBbs());
    fs::create_directories(dir.path() / "BBS DOORS");
    const fs::path program = dir.path() / "BBS DOORS" / "kestrin.exe";
    fs::copy_file(windows::besideTests(L"kestrin.exe"), program);
    // With the empty separator the closing quote alone ends the program's name, and "master.txt"
    // follows it directly.
    for (const std::wstring separator : {L" ", L""}) {
        SCOPED_TRACE(separator.size());
        expectCleanRun(
            windows::runCommandLine(dir.path(), L"\"" + program.wstring() + L"\"" + separator + L"master.txt"));
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), kSampleOutput);
    }
}

}  // namespace
}  // namespace kestrin::testing
