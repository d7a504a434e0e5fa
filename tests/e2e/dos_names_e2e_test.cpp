// DOS names as the built program meets them on a POSIX host: BBS data with
// drive letters and backslashes under KESTRIN_DRIVE_ variables, every host
// name in lower case, and the stderr lines of names that lead nowhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "failure/failure.hpp"
#include "support/bbs_run.hpp"
#include "support/host.hpp"

namespace kestrin::testing {
namespace {

namespace fs = std::filesystem;
using fixtures::Bbs;

// Puts `root` in place of each "{root}" in the text, so the case tables can be written before the
// temporary directory exists. The search goes on behind the inserted path, so a root that itself
// held "{root}" would not be expanded again and the loop ends. The 6 is the length of "{root}".
std::string replaced(std::string text, const std::string& root) {
    for (std::size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}", at + root.size()))
        text.replace(at, 6, root);
    return text;
}

// A run in the node directory `node` below `root`, with `environment`
// entries whose "{root}" stands for `root`.
RunResult runIn(const fs::path& root, const std::string& node, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment) {
    // Arguments and environment both go through replaced(), so a case can name a host path in
    // either, as the lower-case absolute master path does.
    std::vector<std::string> env;
    for (const auto& entry : environment) env.push_back(replaced(entry, root.string()));
    std::vector<std::string> args;
    for (const auto& argument : arguments) args.push_back(replaced(argument, root.string()));
    return runKestrin(root / node, args, env);
}

// The reference caller's run with its DOS paths: C:\BBS\ on line 33,
// C:\BBS\CFG\ on line 34, conference 3 in C:\BBS\CONF3\, record 12 of
// ALLUSERS.DAT with 16 slots, the caller last on 1 August 1992 at 12:34:56.
// Drive C: is {root}/c; the node directory is C:\BBS\NODE1\.
Bbs tracedBbs(const fs::path& root) {
    Bbs bbs = fixtures::bbsAt({"3", "12", "C:\\BBS\\", "C:\\BBS\\CFG\\", 16, "DD/MM/YY"});
    // These are host paths for the fixture writer, while the DOS texts given to bbsAt above are
    // what DOOR.SYS says. The two are independent: a case that changes `dropFile->configDir` or
    // `dropFile->userFileDir` changes only what kestrin reads, and the files stay where they are.
    bbs.userFilesDir = (root / "c/BBS/").string();
    bbs.configFilesDir = (root / "c/BBS/CFG/").string();
    // The caller is in conference 3, so the last entry decides where TOMCAT.BBS goes. The cases
    // that move the output edit `conferences[3].dir`.
    bbs.confDesc->conferences = {{"Main board", "C:\\BBS\\CONF0\\", {}},
                                 {"Programming", "C:\\BBS\\CONF1\\", {}},
                                 {"Amiga", "C:\\BBS\\CONF2\\", {}},
                                 {"Trading post", "C:\\BBS\\CONF3\\", {}}};
    // The conference directories are DOS texts here, not host paths, so the tests create CONF3
    // themselves under the host root. The other three are never made on disk.
    bbs.makeConferenceDirs = false;
    // Thirteen records give the indexes 0 to 12, so the caller's record 12 is the last one.
    bbs.allUsers->records.resize(13);
    // Low byte 24 and high byte 132 make 33816, the day number of 1 August 1992 when 1 January
    // 1900 is day 1: 33602 days up to the end of 1991, and 1 August is day 214 of a leap year.
    bbs.allUsers->records[12].lastUseDate = 24 + 132 * 256;
    // Seconds since midnight: 43200 + 2040 + 56 = 45296. The 56 seconds do not show in the output,
    // which gives 12:34.
    bbs.allUsers->records[12].lastUseTime = 12 * 3600 + 34 * 60 + 56;
    bbs.master = dosLines({"Last call: @TCDATE@ @TCTIME@"});
    return bbs;
}

// Three blanks stand between date and time: the date's value is padded from 8 to 10 characters,
// and the master line has one blank of its own after the placeholder.
const std::string kTracedOutput = "Last call: 01-08-92   12:34\r\n";
// Still holds "{root}" and is no usable setting until replaced() has run. runIn does that; a test
// that calls runKestrin or runProgram directly must do it itself.
const std::string kDriveC = "KESTRIN_DRIVE_C={root}/c";

// One run for expectCase, described by how it departs from the traced run: with only a name set,
// it is the traced run itself and must succeed. The tables use designated initializers, which must
// follow the order of the fields here, so moving a field breaks them.
struct Case {
    const char* name;
    // Edits the BBS description before anything is written, so it affects the contents of DOOR.SYS
    // and CONFDESC.DAT.
    std::function<void(Bbs&)> change = [](Bbs&) {};
    // Works on the host tree once it is written and put in lower case. Existing names must
    // therefore be given in lower case, and names created here keep the case they are given.
    std::function<void(const fs::path& root)> after = [](const fs::path&) {};
    std::vector<std::string> environment = {kDriveC};
    std::vector<std::string> arguments = {"master.txt"};
    // A run that ends normally writes the traced output into `outputFile`.
    std::string outputFile = "c/bbs/conf3/TOMCAT.BBS";
    // A failed one: what follows "Unable to open " on the console, the whole
    // stderr line, and the files it leaves behind.
    std::string message = {};
    // Also chooses the outcome: empty means the run must end normally, anything else that it must
    // fail with this line. May hold "{root}", unlike `message`, which is compared as it stands.
    std::string diagnostic = {};
    // Compared with the files added by a failed run, so the default demands that it leaves nothing
    // new, temporary files included.
    std::vector<std::string> created = {};
    // And what `outputFile` then holds, where that matters.
    std::optional<std::string> outputLeft = {};
};

// The temporary directory by the path the process sees as its current
// directory, which is what drive folders are compared with.
fs::path rootOf(const TempDir& dir) { return fs::canonical(dir.path()); }

// Builds the traced tree with the case's changes, runs kestrin in its node directory and checks
// exit code, console, stderr and the files left. The order of the steps matters: `change` before
// writing, CONF3 before the names are lowered, `after` on the lowered tree, and the listing last
// before the run.
void expectCase(const Case& c) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = rootOf(dir);
    Bbs bbs = tracedBbs(root);
    c.change(bbs);
    fixtures::writeBbs(root / "c/BBS/NODE1", bbs);
    fs::create_directories(root / "c/BBS/CONF3");
    lowerCaseNames(root / "c");
    c.after(root);
    // Taken after `after`, so that files and links the case itself adds are not counted as made by
    // kestrin.
    const std::vector<std::string> before = dir.files();
    // Must be asked before the run, since afterwards the file exists either way. An output that
    // was there already may be replaced but must not appear as a second name, such as TOMCAT.BBS
    // beside tomcat.bbs.
    const bool replacing = dir.exists(c.outputFile);
    const RunResult run = runIn(root, "c/bbs/node1", c.arguments, c.environment);
    EXPECT_EQ(run.signal, 0);
    if (c.diagnostic.empty()) {
        EXPECT_EQ(run.exitCode, kExitNormal);
        EXPECT_EQ(run.out, startLines());
        EXPECT_EQ(run.err, "");
        // A missing file becomes "<missing>", so the check fails with a readable text instead of
        // reading an empty optional.
        EXPECT_EQ(slurp(dir.path() / c.outputFile).value_or("<missing>"), kTracedOutput);
        EXPECT_EQ(filesAdded(before, dir.files()),
                  replacing ? std::vector<std::string>{} : std::vector<std::string>{c.outputFile});
    } else {
        EXPECT_EQ(run.exitCode, kExitFailure);
        EXPECT_EQ(run.out, startLines() + "Unable to open " + c.message + "\r\n");
        EXPECT_EQ(run.err, stderrLine(replaced(c.diagnostic, root.string())));
        EXPECT_EQ(filesAdded(before, dir.files()), c.created);
        // An unset `outputLeft` means the content is not checked, while one holding "" demands an
        // existing, empty file.
        if (c.outputLeft) {
            EXPECT_EQ(slurp(dir.path() / c.outputFile), c.outputLeft);
        }
    }
}

// The plain case written out in full: kestrin must find each lower-case file through its
// upper-case DOS path, and add just one file to the tree. The second run shows that the drive
// mapping is what made this work.
TEST(DosNamesE2e, TheTracedRunWithItsDosPathsOnALowerCaseTree) {
    KESTRIN_SKIP_UNLESS_POSIX("the DOS name layer (Windows names are the system's own)");
    TempDir dir;
    const fs::path root = rootOf(dir);
    fixtures::writeBbs(root / "c/BBS/NODE1", tracedBbs(root));
    fs::create_directories(root / "c/BBS/CONF3");
    lowerCaseNames(root / "c");
    const std::vector<std::string> before = dir.files();
    // Guards the test itself: if the tree were not in lower case, the run could succeed by exact
    // names and prove nothing about the search without regard to case.
    ASSERT_TRUE(std::find(before.begin(), before.end(), "c/bbs/node1/door.sys") != before.end());

    const RunResult run = runIn(root, "c/bbs/node1", {"master.txt"}, {kDriveC});
    EXPECT_EQ(run.exitCode, kExitNormal);
    EXPECT_EQ(run.out, startLines());
    EXPECT_EQ(run.err, "");
    // Created with the name as formed, in the directory found.
    std::vector<std::string> after = before;
    after.push_back("c/bbs/conf3/TOMCAT.BBS");
    // The lists are compared in order, so the new name has to be moved to its sorted place.
    std::sort(after.begin(), after.end());
    EXPECT_EQ(dir.files(), after);
    EXPECT_EQ(slurp(dir.path() / "c/bbs/conf3/TOMCAT.BBS").value_or("<missing>"), kTracedOutput);

    // The same tree needs the variable: without it, drive C: is unknown.
    const RunResult unmapped = runIn(root, "c/bbs/node1", {"master.txt"}, {});
    EXPECT_EQ(unmapped.exitCode, kExitFailure);
    EXPECT_EQ(unmapped.out, startLines() + "Unable to open MAKEWILD.DAT\r\n");
    EXPECT_EQ(unmapped.err,
              "kestrin: MAKEWILD.DAT \"C:\\BBS\\CFG\\MAKEWILD.DAT\": drive C: is not mapped to a folder "
              "(set KESTRIN_DRIVE_C)\n");
}

// Each case must end normally, and its `outputFile` shows which host directory and which spelling
// of the name were chosen. Where a case gives no `outputFile`, the run must still arrive at
// c/bbs/conf3/TOMCAT.BBS.
TEST(DosNamesE2e, WhereNamesLeadOnTheHost) {
    KESTRIN_SKIP_UNLESS_POSIX("the DOS name layer (Windows names are the system's own)");
    const std::vector<Case> cases = {
        {.name = "the conference directory on a second drive",
         .change = [](Bbs& b) { b.confDesc->conferences[3].dir = "D:\\CONF\\THREE\\"; },
         .after = [](const fs::path& root) { fs::create_directories(root / "d/conf/three"); },
         .environment = {kDriveC, "KESTRIN_DRIVE_D={root}/d/"},
         .outputFile = "d/conf/three/TOMCAT.BBS"},
        {.name = "an existing tomcat.bbs is the one replaced",
         .after = [](const fs::path& root) { std::ofstream(root / "c/bbs/conf3/tomcat.bbs") << "old text"; },
         .outputFile = "c/bbs/conf3/tomcat.bbs"},
        {.name = "the master file by a lower-case absolute path", .arguments = {"{root}/c/bbs/node1/master.txt"}},
        {.name = "the drive letter in lower case, the current directory's drive from a leading backslash",
         .change =
             [](Bbs& b) {
                 b.dropFile->userFileDir = "c:\\bbs\\";
                 // No drive letter: the drive is the one whose folder holds the current directory,
                 // here {root}/c. The forward slash in the middle must separate components just as
                 // the backslash does.
                 b.dropFile->configDir = "\\BBS/CFG\\";
             }},
        {.name = "a drive folder given through a symbolic link holds the current directory",
         .change = [](Bbs& b) { b.dropFile->configDir = "\\BBS\\CFG\\"; },
         .after = [](const fs::path& root) { fs::create_directory_symlink(root / "c", root / "clink"); },
         .environment = {"KESTRIN_DRIVE_C={root}/clink"}},
        {.name = "trailing dots and blanks of a component, which DOS drops",
         .change =
             [](Bbs& b) {
                 b.dropFile->configDir = "C:\\BBS\\CFG.\\";
                 // With the dot and the blank dropped this is CONF3, so the output is expected in
                 // the usual conf3 directory.
                 b.confDesc->conferences[3].dir = "C:\\BBS\\CONF3. \\";
             },
         .arguments = {"master.txt."}},
        {.name = "a component too long for the host, cut to 8.3, upper case on disk",
         .after =
             [](const fs::path& root) {
                 // The argument's name is 6 + 300 + 4 = 310 characters, more than the 255 a POSIX
                 // host commonly allows. Its first eight letters are MASTERSS and the extension is
                 // TXT, hence the name given to the file here.
                 fs::rename(root / "c/bbs/node1/master.txt", root / "c/bbs/node1/MASTERSS.TXT");
             },
         .arguments = {"master" + std::string(300, 's') + ".txt"}},
        {.name = "the same, lower case on disk",
         .after =
             [](const fs::path& root) {
                 fs::rename(root / "c/bbs/node1/master.txt", root / "c/bbs/node1/masterss.txt");
             },
         .arguments = {"master" + std::string(300, 's') + ".txt"}},
        {.name = "a directory longer than 8.3 that DOS cut",
         .change = [](Bbs& b) { b.confDesc->conferences[3].dir = "C:\\BBS\\CONFERENCE3\\"; },
         .after = [](const fs::path& root) { fs::create_directories(root / "c/bbs/conferen"); },
         .outputFile = "c/bbs/conferen/TOMCAT.BBS"},
    };
    for (const auto& c : cases) expectCase(c);
}

// Each case fails at the first name that cannot be resolved or opened, so the directory a case
// spoils decides the file reported: the configuration directory gives MAKEWILD.DAT, the user file
// directory ALLUSERS.DAT and the conference directory TOMCAT.BBS. The master is opened after the
// output has been created, which is why the climbing master name leaves a TOMCAT.BBS behind.
TEST(DosNamesE2e, NamesThatLeadNowhere) {
    KESTRIN_SKIP_UNLESS_POSIX("the DOS name layer (Windows names are the system's own)");
    const std::vector<Case> cases = {
        {.name = "an unmapped drive",
         .change = [](Bbs& b) { b.dropFile->configDir = "X:\\GEN\\"; },
         .message = "MAKEWILD.DAT",
         .diagnostic = "kestrin: MAKEWILD.DAT \"X:\\GEN\\MAKEWILD.DAT\": drive X: is not mapped to a folder "
                       "(set KESTRIN_DRIVE_X)"},
        {.name = "a drive whose folder is missing",
         .environment = {"KESTRIN_DRIVE_C={root}/elsewhere"},
         .message = "MAKEWILD.DAT",
         .diagnostic = "kestrin: MAKEWILD.DAT \"C:\\BBS\\CFG\\MAKEWILD.DAT\": drive C: is mapped to "
                       "\"{root}/elsewhere\" (KESTRIN_DRIVE_C), which is not an existing folder"},
        {.name = "two names that differ in case alone",
         .after = [](const fs::path& root) { std::ofstream(root / "c/bbs/cfg/MakeWild.Dat") << "x"; },
         .message = "MAKEWILD.DAT",
         .diagnostic = "kestrin: MAKEWILD.DAT \"C:\\BBS\\CFG\\MAKEWILD.DAT\": more than one name matches without "
                       "regard to case: \"{root}/c/bbs/cfg/MakeWild.Dat\", \"{root}/c/bbs/cfg/makewild.dat\""},
        {.name = "a missing file: the host path tried last",
         .after = [](const fs::path& root) { fs::remove(root / "c/bbs/cfg/makewild.dat"); },
         .message = "MAKEWILD.DAT",
         .diagnostic = "kestrin: MAKEWILD.DAT \"C:\\BBS\\CFG\\MAKEWILD.DAT\" ({root}/c/bbs/cfg/MAKEWILD.DAT): "
                       "cannot open: No such file or directory"},
        {.name = "a directory text without its separator",
         .change = [](Bbs& b) { b.dropFile->configDir = "C:\\BBS\\CFG"; },
         .message = "MAKEWILD.DAT",
         .diagnostic = "kestrin: MAKEWILD.DAT \"C:\\BBS\\CFGMAKEWILD.DAT\" ({root}/c/bbs/CFGMAKEWILD.DAT): "
                       "cannot open: No such file or directory (the directory \"C:\\BBS\\CFG\" from DOOR.SYS "
                       "line 34 does not end with a separator)"},
        {.name = "a directory text that holds blanks",
         .change = [](Bbs& b) { b.dropFile->configDir = "C:\\BBS\\CFG\\ "; },
         .message = "MAKEWILD.DAT",
         .diagnostic = "kestrin: MAKEWILD.DAT \"C:\\BBS\\CFG\\ MAKEWILD.DAT\" ({root}/c/bbs/cfg/ MAKEWILD.DAT): cannot "
                       "open: No such file or directory (the directory \"C:\\BBS\\CFG\\ \" from DOOR.SYS line 34 does "
                       "not end with a separator and holds blanks: DOOR.SYS may be of another form)"},
        {.name = "a name rooted at a backslash where no drive holds the current directory (a mistyped variable)",
         .change = [](Bbs& b) { b.dropFile->configDir = "\\BBS\\CFG\\"; },
         .environment = {"KESTRIN_DRIVE_c={root}/c"},
         .message = "MAKEWILD.DAT",
         .diagnostic = "kestrin: MAKEWILD.DAT \"\\BBS\\CFG\\MAKEWILD.DAT\" (/BBS/CFG/MAKEWILD.DAT): cannot open: No "
                       "such file or directory (no KESTRIN_DRIVE_ folder holds the current directory)"},
        {.name = "the same for line 33",
         .change = [](Bbs& b) { b.dropFile->userFileDir = "C:\\BBS"; },
         .message = "ALLUSERS.DAT",
         .diagnostic = "kestrin: ALLUSERS.DAT \"C:\\BBSALLUSERS.DAT\" ({root}/c/BBSALLUSERS.DAT): cannot open: No "
                       "such file or directory (the directory \"C:\\BBS\" from DOOR.SYS line 33 does not end with "
                       "a separator)"},
        {.name = "the same for a conference directory",
         .change = [](Bbs& b) { b.confDesc->conferences[3].dir = "C:\\NOWHERE\\CONF3"; },
         .message = "C:\\NOWHERE\\CONF3TOMCAT.BBS",
         .diagnostic = "kestrin: TOMCAT.BBS \"C:\\NOWHERE\\CONF3TOMCAT.BBS\" ({root}/c/NOWHERE/CONF3TOMCAT.BBS): "
                       "cannot create: No such file or directory (the directory \"C:\\NOWHERE\\CONF3\" from "
                       "CONFDESC.DAT conference 3 does not end with a separator)"},
        // A file where a directory is wanted: the host's reason, as for a tree in the exact case.
        {.name = "a file as a directory",
         .change = [](Bbs& b) { b.dropFile->userFileDir = "C:\\BBS\\CFG\\MAKEWILD.DAT\\"; },
         .message = "ALLUSERS.DAT",
         .diagnostic = "kestrin: ALLUSERS.DAT \"C:\\BBS\\CFG\\MAKEWILD.DAT\\ALLUSERS.DAT\" "
                       "({root}/c/bbs/cfg/makewild.dat/ALLUSERS.DAT): cannot open: Not a directory"},
        {.name = "a file as a conference directory",
         .change = [](Bbs& b) { b.confDesc->conferences[3].dir = "C:\\BBS\\CFG\\MAKEWILD.DAT\\"; },
         .message = "C:\\BBS\\CFG\\MAKEWILD.DAT\\TOMCAT.BBS",
         .diagnostic = "kestrin: TOMCAT.BBS \"C:\\BBS\\CFG\\MAKEWILD.DAT\\TOMCAT.BBS\" "
                       "({root}/c/bbs/cfg/makewild.dat/TOMCAT.BBS): cannot create: Not a directory"},
        // The console keeps the name as formed.
        {.name = "a conference directory that does not exist",
         .after = [](const fs::path& root) { fs::remove(root / "c/bbs/conf3"); },
         .message = "C:\\BBS\\CONF3\\TOMCAT.BBS",
         .diagnostic = "kestrin: TOMCAT.BBS \"C:\\BBS\\CONF3\\TOMCAT.BBS\" ({root}/c/bbs/CONF3/TOMCAT.BBS): "
                       "cannot create: No such file or directory"},
        {.name = "a master name that climbs above its drive",
         .arguments = {"c:\\bbs\\..\\..\\master.txt"},
         .message = "C:\\BBS\\..\\..\\MASTER.TXT",
         .diagnostic = "kestrin: master file \"C:\\BBS\\..\\..\\MASTER.TXT\": \"..\" climbs above the folder of "
                       "drive C:",
         .created = {"c/bbs/conf3/TOMCAT.BBS"}},
    };
    for (const auto& c : cases) expectCase(c);
}

// Root lists any directory: where this process can, the run goes as
// another user.
TEST(DosNamesE2e, ADirectoryThatMayBeSearchedButNotListedGivesThePermissionReason) {
    KESTRIN_SKIP_UNLESS_POSIX("the DOS name layer (Windows names are the system's own)");
    TempDir dir;
    const fs::path top = rootOf(dir);
    fixtures::writeBbs(top / "c/BBS/NODE1", tracedBbs(top));
    lowerCaseNames(top / "c");
    const fs::path cfg = top / "c/bbs/cfg";
    // Write and search for the owner, search alone for the others, read for nobody: a file in the
    // directory can be opened by its exact name, but the names cannot be listed to match one
    // without regard to case.
    fs::permissions(cfg, fs::perms(0311));
    std::error_code unlisted;
    // Tries the listing in this process. No error means that the permission bits do not bind it,
    // as for root, and a run under the same user would not meet the failure wanted here.
    fs::directory_iterator{cfg, unlisted};
    const bool privileged = !unlisted;
    const fs::path setpriv = "/usr/bin/setpriv";
    const std::vector<std::string> environment = {replaced(kDriveC, top.string())};
    // Stays empty when this process may list the directory and setpriv is not there, which the
    // skip below tells apart from a run that failed.
    std::optional<RunResult> run;
    if (!privileged)
        run = runKestrin(top / "c/bbs/node1", {"master.txt"}, environment);
    else if (fs::exists(setpriv))
        run =
            runProgram(setpriv.string(), top / "c/bbs/node1",
                       {"--reuid=65534", "--regid=65534", "--clear-groups", KESTRIN_BINARY, "master.txt"}, environment);
    // Restored before the skip and the checks, so that the directory can be listed again on each
    // way out of the test when the temporary tree is removed.
    fs::permissions(cfg, fs::perms(0755));
    if (!run)
        GTEST_SKIP() << "this process lists any directory, and there is no setpriv to run kestrin as another user";
    EXPECT_EQ(run->exitCode, kExitFailure);
    EXPECT_EQ(run->out, startLines() + "Unable to open MAKEWILD.DAT\r\n");
    // On disk the file is makewild.dat, so opening MAKEWILD.DAT as formed would only say that
    // there is no such file. The line has to give the refused listing as the reason instead.
    EXPECT_EQ(run->err, stderrLine("kestrin: MAKEWILD.DAT \"C:\\BBS\\CFG\\MAKEWILD.DAT\" (" + cfg.string() +
                                   "/MAKEWILD.DAT): cannot open: Permission denied (the directory " + cfg.string() +
                                   " cannot be listed)"));
}

// The node batch line docs/SETUP.md gives dosemu2's UNIX command, and the
// wrapper it calls (packaging/examples/kestrin-dosemu), run as the
// `/bin/sh -c` the line becomes there: LC_ALL=C, from another directory than
// the node's. The wrapper logs the stderr line with the date and node and
// passes kestrin's exit status on; --check shows the drive folders.
TEST(DosNamesE2e, TheSetupGuidesDosemuLineAndItsWrapperAsTheShellRunsThem) {
    KESTRIN_SKIP_UNLESS_POSIX("a POSIX shell runs the line");
    const std::string guide = slurp(fs::path(KESTRIN_SOURCE_DIR) / "docs/SETUP.md").value_or("");
    std::vector<std::string> unixLines;
    // The match begins at the line feed before "UNIX ", 6 characters in all, and the text runs to
    // the next line feed. With a match at 100 and that line feed at 160, it is substr(106, 54). On
    // a last line without a line feed the count becomes huge and substr stops at the end of the
    // guide.
    for (std::size_t at = guide.find("\nUNIX "); at != std::string::npos; at = guide.find("\nUNIX ", at + 1))
        unixLines.push_back(guide.substr(at + 6, guide.find('\n', at + 1) - at - 6));
    ASSERT_FALSE(unixLines.empty()) << "no UNIX line in docs/SETUP.md";
    for (const std::string& written : unixLines) {
        EXPECT_EQ(written.find_first_of("|<>"), std::string::npos) << "the DOS shell acts on these: " << written;
        // The 5 is for "UNIX " in front, which was cut off above but counts in the DOS command
        // line.
        EXPECT_LT(written.size() + 5, 255u) << "a DOS command line holds no more";
    }
    const std::string line = unixLines.front();
    // Fixed to the letter because the steps below rewrite it by its first blank and by "/srv/bbs";
    // a changed guide shows here first.
    EXPECT_EQ(line, "/usr/local/bin/kestrin-dosemu /srv/bbs/c/bbs/node1");

    TempDir dir;
    const fs::path root = rootOf(dir);
    fixtures::writeBbs(root / "c/BBS/NODE1", tracedBbs(root));
    fs::create_directories(root / "c/BBS/CONF3");
    lowerCaseNames(root / "c");
    // The wrapper with its settings made for this tree, as a sysop edits them.
    std::string wrapper = slurp(fs::path(KESTRIN_SOURCE_DIR) / "packaging/examples/kestrin-dosemu").value_or("");
    // Each setting is searched with the line feeds around it, so only a whole line matches:
    // "KESTRIN=kestrin" is not found inside a longer line. A setting that the wrapper no longer
    // has stops the test before replace() is called with npos.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"\nKESTRIN_DRIVE_C=/srv/bbs/c\n", "\nKESTRIN_DRIVE_C=" + (root / "c").string() + "\n"},
             {"\nKESTRIN=kestrin\n", std::string("\nKESTRIN=") + KESTRIN_BINARY + "\n"},
             {"\nLOG=/srv/bbs/kestrin.log\n", "\nLOG=" + (root / "kestrin.log").string() + "\n"}}) {
        const std::size_t at = wrapper.find(from);
        ASSERT_NE(at, std::string::npos) << "no setting " << from << " in the wrapper";
        wrapper.replace(at, from.size(), to);
    }
    const fs::path script = root / "kestrin-dosemu";
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before the shell runs it.
    std::ofstream(script) << wrapper;
    fs::permissions(script, fs::perms::owner_all);
    std::string command = line;
    // Replaces the text up to the first blank, the wrapper's installed path, with the copy made
    // above. The next line turns the argument /srv/bbs/c/bbs/node1 into {root}/c/bbs/node1.
    command.replace(0, command.find(' '), script.string());
    command.replace(command.find("/srv/bbs"), 8, root.string());
    // No KESTRIN_DRIVE_ variable from outside: the wrapper sets them.
    const std::vector<std::string> environment = {"LC_ALL=C"};

    // Started in the root and not in the node directory, so DOOR.SYS and the master are found only
    // if the wrapper goes to the directory named in its argument.
    const RunResult run = runProgram("/bin/sh", root, {"-c", command}, environment);
    EXPECT_EQ(run.exitCode, kExitNormal) << run.err;
    EXPECT_EQ(run.out, startLines());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(slurp(root / "c/bbs/conf3/TOMCAT.BBS"), kTracedOutput);
    EXPECT_FALSE(fs::exists(root / "kestrin.log")) << "a normal run logs nothing";

    // Makes the same command fail at the master file, to show where the stderr line and the exit
    // status go.
    fs::remove(root / "c/bbs/node1/master.txt");
    const RunResult failed = runProgram("/bin/sh", root, {"-c", command}, environment);
    EXPECT_EQ(failed.exitCode, kExitFailure) << "the wrapper passes kestrin's exit status on";
    EXPECT_EQ(failed.out, startLines() + "Unable to open MASTER.TXT\r\n");
    EXPECT_EQ(failed.err, "");
    const std::string log = slurp(root / "kestrin.log").value_or("");
    const std::string logged = " " + (root / "c/bbs/node1").string() +
                               ": kestrin: master file \"MASTER.TXT\": cannot open: No such file or directory\n";
    // The log must be exactly one line: 19 characters of date and time, as in YYYY-MM-DD HH:MM:SS
    // with '-' at index 4 and ':' at 13, then the node and kestrin's line. The length is tested
    // first, so a short or empty log is not indexed beyond its end.
    EXPECT_TRUE(log.size() == 19 + logged.size() && log.ends_with(logged) && log[4] == '-' && log[13] == ':') << log;

    std::string check = command;
    // Goes in before the first blank, so the command reads: wrapper, --check, node directory.
    check.insert(check.find(' '), " --check");
    const RunResult checked = runProgram("/bin/sh", root, {"-c", check}, environment);
    EXPECT_EQ(checked.exitCode, kExitNormal);
    EXPECT_NE(checked.out.find("KESTRIN_DRIVE_C: " + (root / "c").string() + " (folder)\n"), std::string::npos)
        << checked.out;
    // The master is still missing, so a real run would have failed and added a second line to the
    // log.
    EXPECT_EQ(slurp(root / "kestrin.log"), log) << "--check runs nothing";
}

// A BBS that writes its directories as fixed texts without the separator
// (C:\BBS, C:\BBS\CFG): links under the 8.3 names that the joined names fit
// to, or under the joined names themselves, in the folder above let the run
// find the files (the workaround docs/SETUP.md gives).
TEST(DosNamesE2e, DirectoriesWithoutSeparatorAreServedByLinksUnderTheNamesTheyJoinTo) {
    KESTRIN_SKIP_UNLESS_POSIX("the DOS name layer (Windows names are the system's own)");
    using Links = std::vector<std::pair<std::string, std::string>>;
    // Each pair is a link and its target, the target relative to the link's own directory.
    // CFGMAKEWILD.DAT cut to 8.3 is CFGMAKEW.DAT, which the first form serves; the second has
    // links under the uncut names.
    const std::vector<std::pair<const char*, Links>> forms = {{"the 8.3 names",
                                                               {{"c/bbsallus.dat", "bbs/allusers.dat"},
                                                                {"c/bbs/cfgmakew.dat", "cfg/makewild.dat"},
                                                                {"c/bbs/cfgconfd.dat", "cfg/confdesc.dat"},
                                                                {"c/bbs/cfgtomca.cfg", "cfg/tomcat.cfg"}}},
                                                              {"the joined names",
                                                               {{"c/BBSALLUSERS.DAT", "bbs/allusers.dat"},
                                                                {"c/bbs/CFGMAKEWILD.DAT", "cfg/makewild.dat"},
                                                                {"c/bbs/CFGCONFDESC.DAT", "cfg/confdesc.dat"},
                                                                {"c/bbs/CFGTOMCAT.CFG", "cfg/tomcat.cfg"}}}};
    for (const auto& [name, links] : forms)
        expectCase({.name = name,
                    .change =
                        [](Bbs& b) {
                            // Joined without a separator this gives C:\BBSALLUSERS.DAT, a name in
                            // the drive's top folder, so that link lies in c/. The three
                            // configuration names join to C:\BBS\CFG... and lie in c/bbs/.
                            b.dropFile->userFileDir = "C:\\BBS";
                            b.dropFile->configDir = "C:\\BBS\\CFG";
                        },
                    .after =
                        [&links = links](const fs::path& root) {
                            // The links are made after the tree was put in lower case, so the
                            // joined names keep their upper case.
                            for (const auto& [link, target] : links) fs::create_symlink(target, root / link);
                        }});
}

// The tomcat.bbs found without regard to case is the file every end of the
// run deals with: replaced, left empty, or compared with the master.
TEST(DosNamesE2e, TheTomcatBbsFoundIsTheOneReplacedLeftEmptyOrRefusedAsMaster) {
    // Both runs fail with an old tomcat.bbs in place and differ in what is left of it. A master
    // that cannot be opened is noticed once the output has been emptied; a master that is the
    // output itself is refused while its text is still whole.
    KESTRIN_SKIP_UNLESS_POSIX("the DOS name layer (Windows names are the system's own)");
    const auto oldFile = [](const fs::path& root) { std::ofstream(root / "c/bbs/conf3/tomcat.bbs") << "old text"; };
    const std::vector<Case> cases = {
        {.name = "a master that cannot be opened leaves it empty",
         .after = oldFile,
         .arguments = {"nothere.txt"},
         .outputFile = "c/bbs/conf3/tomcat.bbs",
         .message = "NOTHERE.TXT",
         .diagnostic = "kestrin: master file \"NOTHERE.TXT\": cannot open: No such file or directory",
         .outputLeft = ""},
        {.name = "a master that is it, by a DOS name in other case",
         .after = oldFile,
         .arguments = {"C:\\BBS\\CONF3\\TOMCAT.BBS"},
         .outputFile = "c/bbs/conf3/tomcat.bbs",
         .message = "C:\\BBS\\CONF3\\TOMCAT.BBS",
         .diagnostic = "kestrin: master file \"C:\\BBS\\CONF3\\TOMCAT.BBS\" ({root}/c/bbs/conf3/tomcat.bbs): is the "
                       "TOMCAT.BBS being written",
         .outputLeft = "old text"},
    };
    for (const auto& c : cases) expectCase(c);
}

// Each real DOOR.SYS with the sample BBS laid where its lines 33 and 34
// point through drive C: ({root}/c), lower case on disk.
TEST(DosNamesE2e, RealDropFiles) {
    KESTRIN_SKIP_UNLESS_POSIX("the DOS name layer (Windows names are the system's own)");
    // Both texts empty stand for a clean run. A diagnostic without a message is a stop that shows
    // nothing on the console beyond the start lines.
    struct Outcome {
        std::string message = {};     // a failing one: the file it cannot open
        std::string diagnostic = {};  // and its whole stderr line; empty for a clean run
    };
    // kestrin takes this line as the configuration directory and puts the file name straight
    // behind it, so the diagnostic below quotes the comment and MAKEWILD.DAT as one name.
    const std::string comment = "; NOTES: Yes, that is my real home phone number! NOT a data line and use it";
    // By folder.
    const std::map<std::string, Outcome> outcomes = {
        {"cycon-odyssey-1994", {}},
        {"demoscene-mystic", {}},
        {"space-ace-sample", {}},
        // Line 34 is a comment, which makes no directory of any file.
        {"edandd-sample",
         {"MAKEWILD.DAT", "kestrin: MAKEWILD.DAT \"" + comment +
                              "MAKEWILD.DAT\": cannot open: No such file or directory (the directory \"" + comment +
                              "\" from DOOR.SYS line 34 looks like a comment: DOOR.SYS may be of another form)"}},
        // The short form of 31 lines: the silent stop, naming the file found.
        {"roo-sample",
         {"",
          "kestrin: DOOR.SYS \"DOOR.SYS\" (door.sys): fewer than 34 lines: the data ends after line 31 (the "
          "short form of DOOR.SYS: kestrin needs lines 33 and 34, which only the long form has)"}},
    };
    // Together with at() below, which throws for a folder not in the map, this keeps trees and
    // outcomes in step: a tree added without an outcome fails the test.
    ASSERT_EQ(outcomes.size(), realDropFileTrees().size());
    for (const auto& tree : realDropFileTrees()) {
        SCOPED_TRACE(tree.folder);
        const Outcome& s = outcomes.at(tree.folder);
        TempDir dir;
        const fs::path root = rootOf(dir);
        writeRealDropFileTree(root, tree);

        const RunResult run = runIn(root, tree.node, {"master.txt"}, {kDriveC});
        EXPECT_EQ(run.signal, 0);
        // The diagnostic decides and not the message, which is empty for the short drop file too
        // although that run fails.
        if (s.diagnostic.empty()) {
            EXPECT_EQ(run.exitCode, kExitNormal);
            EXPECT_EQ(run.out, startLines());
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(slurp(dir.path() / "c/here/TOMCAT.BBS").value_or("<missing>"), kSampleOutput);
        } else {
            EXPECT_EQ(run.exitCode, kExitFailure);
            EXPECT_EQ(run.out, startLines() + (s.message.empty() ? "" : "Unable to open " + s.message + "\r\n"));
            EXPECT_EQ(run.err, stderrLine(s.diagnostic));
            // These failures come before the output is created, so not even an empty TOMCAT.BBS
            // may be left.
            EXPECT_FALSE(dir.exists("c/here/TOMCAT.BBS"));
        }
    }
}

}  // namespace
}  // namespace kestrin::testing
