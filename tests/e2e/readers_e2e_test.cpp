// The host files as the built program meets them: where each is looked for,
// how each failure ends the run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/bbs_run.hpp"
#include "support/host.hpp"

namespace kestrin::testing {
namespace {

using fixtures::Bbs;
using Files = std::vector<std::string>;
using host::Missing;
using host::missingText;

// The output file must not exist before the run, because run.created has to list exactly that one
// file: an extra file left behind fails the check just as a missing one does. Stdout and stderr
// are compared whole, so a stray warning on a successful run fails too.
void expectCleanRun(const TempDir& dir, const BbsRun& run, const std::string& outputFile, const std::string& expected) {
    EXPECT_EQ(run.result.exitCode, kExitNormal);
    EXPECT_EQ(run.result.signal, 0);
    EXPECT_EQ(run.result.out, startLines());
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.created, Files{outputFile});
    // If the file is missing, the marker text stands in for its content, so the comparison fails
    // with a readable message instead of dereferencing an empty optional.
    EXPECT_EQ(slurp(dir.path() / outputFile).value_or("<missing>"), expected);
}

// TOMCAT.CFG is only in the configuration directory here, and found silently.
TEST(ReadersE2e, SampleBbsWritesTheCallersRecordIntoTheConferenceDirectory) {
    TempDir dir;
    const BbsRun run = runBbs(dir, sampleBbs());
    expectCleanRun(dir, run, "CONF1/TOMCAT.BBS", kSampleOutput);
}

// One row of a failure table. The fields are filled in order by brace initialisation, so a new
// field belongs at the end with a default, or every row has to change.
struct FailureCase {
    const char* name;
    // Edits a fresh copy of the sample before the run, so rows can't affect one another.
    std::function<void(Bbs&)> change;
    std::string message;     // after "Unable to open "; empty for a silent stop
    std::string diagnostic;  // the whole stderr line; {dir} stands for the node directory
    Files created;           // files the run may leave behind
    // Rows that leave this out run with the default argument; only a row that tests the argument
    // itself has to give it.
    std::vector<std::string> arguments = {"MASTER.TXT"};
};

// Runs one row in its own directory and checks the two channels separately: stdout carries the
// short message for the caller, if there is one, and stderr the full diagnostic. Exit code and
// signal are checked apart, so that a crash can't pass for an orderly failure.
void expectFailure(const FailureCase& c) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Bbs bbs = sampleBbs();
    c.change(bbs);
    const BbsRun run = runBbs(dir, bbs, c.arguments);
    // The prefix and line end belong to the message, so a silent stop must drop all three;
    // otherwise the expected output would hold a bare "Unable to open " line.
    const std::string message = c.message.empty() ? "" : "Unable to open " + c.message + "\r\n";
    EXPECT_EQ(run.result.out, startLines() + message);
    EXPECT_EQ(run.result.exitCode, kExitFailure);
    EXPECT_EQ(run.result.signal, 0);
    std::string diagnostic = c.diagnostic;
    // The tables are built before the temporary directory exists, so its path is filled in here.
    // Only the first placeholder is replaced, the 5 being its length, and a diagnostic without one
    // is left as it is.
    if (const auto at = diagnostic.find("{dir}"); at != std::string::npos)
        diagnostic.replace(at, 5, dir.path().string());
    EXPECT_EQ(run.result.err, stderrLine(diagnostic));
    EXPECT_EQ(run.created, c.created);
    // A file that a failed run leaves behind must be empty. For a row that expects no files the
    // loop does nothing, as the comparison above has already covered it.
    for (const auto& file : c.created) EXPECT_EQ(slurp(dir.path() / file).value_or("<missing>"), "") << file;
}

// The short message names the bare file while the diagnostic gives the path that was tried, such
// as "MAKEWILD.DAT" against "CFG/MAKEWILD.DAT". TOMCAT.BBS is the exception, shown with its
// directory in both.
TEST(ReadersE2e, AFileThatCannotBeOpenedIsNamedAndEndsTheRun) {
    const std::vector<FailureCase> cases = {
        {"no DOOR.SYS",
         [](Bbs& b) { b.dropFile.reset(); },
         "DOOR.SYS",
         "kestrin: DOOR.SYS \"DOOR.SYS\": cannot open: " + missingText(Missing::file) + " (looked for in {dir})",
         {}},
        {"no MAKEWILD.DAT",
         [](Bbs& b) { b.makewild.reset(); },
         "MAKEWILD.DAT",
         "kestrin: MAKEWILD.DAT \"CFG/MAKEWILD.DAT\": cannot open: " + missingText(Missing::file),
         {}},
        {"no CONFDESC.DAT",
         [](Bbs& b) { b.confDesc.reset(); },
         "CONFDESC.DAT",
         "kestrin: CONFDESC.DAT \"CFG/CONFDESC.DAT\": cannot open: " + missingText(Missing::file),
         {}},
        {"TOMCAT.CFG in neither place",
         [](Bbs& b) { b.doorConfigInConfigDir.reset(); },
         "TOMCAT.CFG",
         "kestrin: TOMCAT.CFG \"CFG/TOMCAT.CFG\": cannot open: " + missingText(Missing::file),
         {}},
        {"no ALLUSERS.DAT",
         [](Bbs& b) { b.allUsers.reset(); },
         "ALLUSERS.DAT",
         "kestrin: ALLUSERS.DAT \"USERS/ALLUSERS.DAT\": cannot open: " + missingText(Missing::directory),
         {}},
        // ALLUSERS.DAT is opened before the record length is used.
        {"no ALLUSERS.DAT and negative conference slots",
         [](Bbs& b) {
             // Two faults at once show which is met first: the failed open has to be reported.
             // With the negative slots alone, the run ends silently with a different diagnostic,
             // as the next test's table expects.
             b.allUsers.reset();
             b.makewild->conferenceSlots = -1;
         },
         "ALLUSERS.DAT",
         "kestrin: ALLUSERS.DAT \"USERS/ALLUSERS.DAT\": cannot open: " + missingText(Missing::directory),
         {}},
        {"conference directory missing",
         [](Bbs& b) { b.makeConferenceDirs = false; },
         "CONF1/TOMCAT.BBS",
         "kestrin: TOMCAT.BBS \"CONF1/TOMCAT.BBS\": cannot create: " + missingText(Missing::directory),
         {}},
        // TOMCAT.BBS is created before the master file is opened, and stays empty.
        {"master file missing, named in lower case",
         [](Bbs& b) { b.master.reset(); },
         "MASTER.TXT",
         "kestrin: master file \"MASTER.TXT\": cannot open: " + missingText(Missing::file),
         {"CONF1/TOMCAT.BBS"},
         {"master.txt"}},
        // Directory texts are prefixes: nothing is inserted before the file name.
        {"configDir without its trailing separator",
         [](Bbs& b) {
             // configDir is what DOOR.SYS tells the program, configFilesDir where the fixture puts
             // the files. They must differ here: "CFG" joined to the name gives "CFGMAKEWILD.DAT",
             // while the file lies in CFG/.
             b.dropFile->configDir = "CFG";
             b.configFilesDir = "CFG/";
         },
         "MAKEWILD.DAT",
         "kestrin: MAKEWILD.DAT \"CFGMAKEWILD.DAT\": cannot open: " + missingText(Missing::file) +
             " (the directory "
             "\"CFG\" from DOOR.SYS line 34 does not end with a separator)",
         {}},
        {"empty configDir, files elsewhere",
         [](Bbs& b) {
             // Without the separate configFilesDir the files would land in the current directory
             // and the run would succeed, as the variants test at the end shows.
             b.dropFile->configDir = "";
             b.configFilesDir = "CFG/";
         },
         "MAKEWILD.DAT",
         "kestrin: MAKEWILD.DAT \"MAKEWILD.DAT\": cannot open: " + missingText(Missing::file),
         {}},
        // The second attempt at TOMCAT.CFG looks in the current directory again.
        {"empty configDir, no TOMCAT.CFG",
         [](Bbs& b) {
             // configFilesDir stays unset here, so the other configuration files are found in the
             // current directory and the run gets as far as TOMCAT.CFG.
             b.dropFile->configDir = "";
             b.doorConfigInConfigDir.reset();
         },
         "TOMCAT.CFG",
         "kestrin: TOMCAT.CFG \"TOMCAT.CFG\": cannot open: " + missingText(Missing::file),
         {}},
    };
    // The checks are non-fatal, so a failing row is reported under its name and the remaining rows
    // still run.
    for (const auto& c : cases) expectFailure(c);
}

// DOOR.SYS's bytes with a Ctrl-Z in front of line `line`.
std::string dropFileCutBefore(const Bbs& bbs, std::size_t line) {
    // The drop file must be set, use CRLF line ends and have at least line - 1 of them, because
    // the search below relies on finding each one.
    std::string bytes = fixtures::bytesOf(*bbs.dropFile);
    std::size_t at = 0;
    for (std::size_t i = 1; i < line; ++i) at = bytes.find("\r\n", at) + 2;
    // The later lines stay in the file behind the mark, so the row passes only if reading stops at
    // the mark and not at the physical end.
    return bytes.insert(at, "\x1A");
}

TEST(ReadersE2e, AFailureAfterAFileWasOpenedEndsTheRunSilently) {
    // The values sit just past a limit: 33 lines where 34 are needed, 32768 above 32767,
    // 2147483648 above 2147483647. A value of -1 lies within the number range, so it is refused
    // only where it is used, and the diagnostic names that file instead of DOOR.SYS.
    const std::vector<FailureCase> cases = {
        {"DOOR.SYS of 33 lines",
         [](Bbs& b) { b.dropFile->lineCount = 33; },
         "",
         "kestrin: DOOR.SYS \"DOOR.SYS\": fewer than 34 lines: the data ends after line 33",
         {}},
        {"end-of-file mark before line 34",
         [](Bbs& b) { b.dropFile->raw = dropFileCutBefore(b, 31); },
         "",
         "kestrin: DOOR.SYS \"DOOR.SYS\": fewer than 34 lines: the data ends after line 30",
         {}},
        {"line 24 beyond the number range",
         [](Bbs& b) { b.dropFile->conferenceNumber = "1E999"; },
         "",
         "kestrin: DOOR.SYS \"DOOR.SYS\": line 24: number too large",
         {}},
        {"line 24 is 32768",
         [](Bbs& b) { b.dropFile->conferenceNumber = "32768"; },
         "",
         "kestrin: DOOR.SYS \"DOOR.SYS\": line 24: value 32768 out of range -32768 to 32767",
         {}},
        {"line 26 is 2147483648",
         [](Bbs& b) { b.dropFile->userRecordNumber = "2147483648"; },
         "",
         "kestrin: DOOR.SYS \"DOOR.SYS\": line 26: value 2147483648 out of range -2147483648 to 2147483647",
         {}},
        {"conference -1",
         [](Bbs& b) { b.dropFile->conferenceNumber = "-1"; },
         "",
         "kestrin: CONFDESC.DAT \"CFG/CONFDESC.DAT\": negative conference number -1",
         {}},
        {"user record -1",
         [](Bbs& b) { b.dropFile->userRecordNumber = "-1"; },
         "",
         "kestrin: ALLUSERS.DAT \"USERS/ALLUSERS.DAT\": negative user record number -1",
         {}},
        {"negative conference slots",
         [](Bbs& b) { b.makewild->conferenceSlots = -1; },
         "",
         "kestrin: ALLUSERS.DAT \"USERS/ALLUSERS.DAT\": conference slot count -1 read from MAKEWILD.DAT is negative",
         {}},
    };
    for (const auto& c : cases) expectFailure(c);
}

TEST(ReadersE2e, TomcatCfgInTheCurrentDirectoryWinsOverTheConfigDirectory) {
    TempDir dir;
    Bbs bbs = sampleBbs();
    bbs.doorConfigHere = fixtures::DoorConfig{};
    // Both files define an entry under the same "Z", so either could serve the caller; only the
    // differing text in the output line tells which file was read.
    bbs.doorConfigHere->packers = {{"Z", "Zoo from here", "zoo a"}};
    bbs.doorConfigInConfigDir->packers = {{"Z", "Zip from CFG", "zip"}};
    const BbsRun run = runBbs(dir, bbs);
    expectCleanRun(dir, run, "CONF1/TOMCAT.BBS",
                   "07/30/92  |18:42|Zmodem      |Zoo from here                 |25   \r\n");
}

// Each of these changes how the host files are found or written, never what
// the run reads from them.
TEST(ReadersE2e, DropFileVariantsThatReadLikeTheSample) {
    // No expected texts are needed, since every row must give the sample's output.
    struct Case {
        const char* name;
        std::function<void(Bbs&)> change;
    };
    const std::vector<Case> cases = {
        {"DOOR.SYS with LF line ends", [](Bbs& b) { b.dropFile->lineEnd = "\n"; }},
        {"DOOR.SYS of exactly 34 lines, the last without line end",
         [](Bbs& b) {
             // 34 is the smallest count accepted, one more than the row that fails with 33, and
             // the last line must count even though nothing ends it.
             b.dropFile->lineCount = 34;
             b.dropFile->lastLineEnd = false;
         }},
        {"line 24 and 26 with blanks and trailing text",
         [](Bbs& b) {
             // Blanks around the number and text after it are ignored, so these must read as 1 and
             // 2.
             b.dropFile->conferenceNumber = "  1  ";
             b.dropFile->userRecordNumber = "2 (JOHN)";
         }},
        // The blank stays in every name formed from it: "CFG/ MAKEWILD.DAT".
        {"configDir with a trailing blank", [](Bbs& b) { b.dropFile->configDir = "CFG/ "; }},
        {"empty configDir: configuration files in the current directory", [](Bbs& b) { b.dropFile->configDir = ""; }},
        {"configDir without separator joins into one name", [](Bbs& b) { b.dropFile->configDir = "CFG"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Bbs bbs = sampleBbs();
        c.change(bbs);
        const BbsRun run = runBbs(dir, bbs);
        expectCleanRun(dir, run, "CONF1/TOMCAT.BBS", kSampleOutput);
    }
}

}  // namespace
}  // namespace kestrin::testing
