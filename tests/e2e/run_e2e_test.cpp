// The run as a BBS sees it: command line, usage exit, the copy loop with the
// master file's line ends, TOMCAT.BBS creation and the failure report.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/bbs_run.hpp"
#include "support/host.hpp"

namespace kestrin::testing {
namespace {

using namespace std::string_literals;
using fixtures::Bbs;
using Files = std::vector<std::string>;

// Runs the whole program in a fresh temporary directory and compares standard output, exit code,
// stderr and the resulting TOMCAT.BBS. A case starts from the sample BBS, changes what is under
// test and hands it to runBbs. The checks pin down an order: a missing name ends the run before
// TOMCAT.BBS is touched; otherwise that file is created or emptied first, and the master opened
// after it. A run that fails on the master therefore leaves an empty file, not the old text.
const std::string kUsage = "\r\nUsage: KESTRIN <masterfile>\r\n";
// The sample caller's values as the sample master shows them.
const std::string kDate = "07/30/92  ";
// Padded to 30 characters, so replacing the 8 characters of @PACKER@ lengthens a line by 22. The
// trailing spaces are part of the expected output.
const std::string kPacker = "Zip archiver                  ";

// An empty string still stands for a master file, one without bytes; a run with no master at all
// needs bbs.master.reset() instead.
Bbs withMaster(const std::string& master) {
    Bbs bbs = sampleBbs();
    bbs.master = master;
    return bbs;
}

TEST(RunE2e, UsageExitWithoutAName) {
    // No argument, one blank argument and two blank ones all count as no name.
    for (const Files& arguments : {Files{}, Files{"   "}, Files{"", " "}}) {
        SCOPED_TRACE(arguments.size());
        TempDir dir;
        dir.write("CONF1/TOMCAT.BBS", "old");
        const BbsRun run = runBbs(dir, sampleBbs(), arguments);
        EXPECT_EQ(run.result.out, startLines() + kUsage);
        EXPECT_EQ(run.result.exitCode, kExitUsage);
        EXPECT_EQ(run.result.err, stderrLine("kestrin: no master file name given on the command line"));
        EXPECT_EQ(run.created, Files{});
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "old");
    }
}

// Arguments are joined with one space, leading spaces are dropped and ASCII letters are
// upper-cased. In "  \tx.txt  " the two leading spaces go, but the tab ends the trimming and the
// trailing spaces stay; the byte \xe9 is left as it is.
TEST(RunE2e, TheMasterNameIsTheWholeCommandLineUpperCased) {
    struct Case {
        Files arguments;
        std::string name;
        host::Missing why = host::Missing::file;
        // The default reads name, so name has to stay declared above this member: members are
        // initialised in declaration order.
        std::string onStderr = name;  // control bytes escaped; standard output keeps them
    };
    std::vector<Case> cases = {
        {{"master.txt"}, "MASTER.TXT"},       {{"a.txt", "b.txt"}, "A.TXT B.TXT"},
        {{"a.txt b.txt"}, "A.TXT B.TXT"},     {{"  \tx.txt  "}, "\tX.TXT  ", host::Missing::badName, "\\tX.TXT  "},
        {{"\xe9t\xe9.txt"}, "\xe9T\xe9.TXT"},
    };
    // Names no Windows file system takes.
    const std::vector<Case> posixCases = {
        {{"master.txt\n"}, "MASTER.TXT\n", host::Missing::file, "MASTER.TXT\\n"},
        {{"\x1b[2J\r\x7f\x01.txt"}, "\x1b[2J\r\x7f\x01.TXT", host::Missing::file, "\\e[2J\\r\\x7F\\x01.TXT"},
    };
    if (host::notPosix().empty()) cases.insert(cases.end(), posixCases.begin(), posixCases.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("CONF1/TOMCAT.BBS", "held text before the run\r\n");
        Bbs bbs = sampleBbs();
        bbs.master.reset();
        const BbsRun run = runBbs(dir, bbs, c.arguments);
        EXPECT_EQ(run.result.out, startLines() + "Unable to open " + c.name + "\r\n");
        EXPECT_EQ(run.result.exitCode, kExitFailure);
        EXPECT_EQ(run.result.err,
                  stderrLine("kestrin: master file \"" + c.onStderr + "\": cannot open: " + host::missingText(c.why)));
        // slurp returns an optional, so equality with "" also proves that the file exists.
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "") << "emptied before the master is opened";
    }
    // The joined name is opened as one file.
    TempDir dir;
    Bbs bbs = withMaster("two words\r\n");
    // The file exists only under the joined name, so opening MASTER.TXT alone would fail.
    bbs.masterName = "MASTER.TXT EXTRA";
    const BbsRun run = runBbs(dir, bbs, {"master.txt", "extra"});
    EXPECT_EQ(run.result.exitCode, kExitNormal);
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "two words\r\n");
}

TEST(RunE2e, MasterLineEnds) {
    struct Case {
        const char* what;
        std::string master;
        std::string output;
    };
    // A CR ends a line and takes a directly following LF with it; an LF without a CR before it is
    // ordinary text. The LF-only master is thus a single line, in which just the first @PROT@ is
    // replaced and to which a CR LF is added. Ctrl-Z ends the input, but text before it on its
    // line is still written. NUL bytes are dropped, yet the one after the last CR LF still starts
    // a line, hence the extra empty one.
    const std::vector<Case> cases = {
        {"empty master", "", ""},
        {"CR LF and a final Ctrl-Z", "one\r\ntwo\r\n\x1a", "one\r\ntwo\r\n"},
        {"Ctrl-Z in the middle of a line", "one\r\ntw\x1ao\r\nthree\r\n", "one\r\ntw\r\n"},
        {"LF alone", "one\ntwo\n@PROT@\n@PROT@\n", "one\ntwo\nZmodem      \n@PROT@\n\r\n"},
        {"CR alone", "one\rtwo\r", "one\r\ntwo\r\n"},
        {"CR CR LF", "one\r\r\n", "one\r\n\r\n"},
        {"CR LF CR LF", "one\r\n\r\n", "one\r\n\r\n"},
        {"NUL bytes", "o\0n\0e\r\n\0"s, "one\r\n\r\n"},
        {"no final line end", "one\r\n@TCDATE@", "one\r\n" + kDate + "\r\n"},
        {"LF CR inside a line", "a\n\rb\r\n", "a\n\rb\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const BbsRun run = runBbs(dir, withMaster(c.master));
        EXPECT_EQ(run.result.exitCode, kExitNormal);
        EXPECT_EQ(run.result.out, startLines());
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), c.output);
    }
}

TEST(RunE2e, LongLinesAreCopiedWholeAndALongerOldOutputIsCut) {
    TempDir dir;
    // The new output is 34,800 bytes (1000 + 30 + 1000 + 2, then 32,766 + 2), so any old bytes
    // left behind it would show in the comparison.
    dir.write("CONF1/TOMCAT.BBS", std::string(300000, 'o'));
    const std::string filler(1000, 'x');
    const std::string longest(32766, 'y');
    const BbsRun run = runBbs(dir, withMaster(filler + "@PACKER@" + filler + "\r\n" + longest + "\r\n"));
    EXPECT_EQ(run.result.exitCode, kExitNormal);
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), filler + kPacker + filler + "\r\n" + longest + "\r\n");
}

TEST(RunE2e, AMasterLineTooLongToReadEndsTheRunSilentlyLeavingTomcatBbsEmpty) {
    TempDir dir;
    // The first line is good and comes before the long one, so the empty file shows that finished
    // lines are held back until the copy has succeeded.
    const BbsRun run = runBbs(dir, withMaster("kept @TCTIME@\r\n" + std::string(32767, 'z') + "\r\nlost\r\n"));
    EXPECT_EQ(run.result.out, startLines());
    EXPECT_EQ(run.result.exitCode, kExitFailure);
    EXPECT_EQ(run.result.err, stderrLine("kestrin: master file \"MASTER.TXT\": line of 32767 characters or more"));
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "") << "never partly written";
}

TEST(RunE2e, ALineExpandedPastTheTextLimitGetsTheFailureReport) {
    TempDir dir;
    // 32,760 characters grow by 22 to 32,782.
    const std::string tooLong = std::string(32752, 'x') + "@PACKER@";
    // At 32,760 characters the line can still be read, so it is the expansion that fails. Unlike a
    // line too long to read, this is reported on standard output too.
    const BbsRun run = runBbs(dir, withMaster("before\r\n" + tooLong + "\r\nafter\r\n"));
    EXPECT_EQ(run.result.out, startLines() + "\r\nIllegal function call in template expansion\r\n")
        << "no key prompt: standard input and output are redirected";
    EXPECT_EQ(run.result.exitCode, kExitFailure);
    EXPECT_EQ(run.result.signal, 0);
    EXPECT_EQ(run.result.err,
              stderrLine("kestrin: master file \"MASTER.TXT\": expanded line longer than 32767 characters"));
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "") << "never partly written";
}

TEST(RunE2e, TomcatBbsThatCannotBeCreated) {
    // The slash added below makes it 67 characters. With the 15 of "Unable to open " that comes to
    // 82, and the message breaks before the directory; the file name still follows on the same
    // line.
    const std::string dir67(66, 'D');
    struct Case {
        const char* what;
        std::string conferenceDir;
        std::function<void(const TempDir&)> prepare;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"conference directory missing", "NOSUCH/", [](const TempDir&) {}, "Unable to open NOSUCH/TOMCAT.BBS\r\n"},
        {"conference directory is a file", "PLAIN/", [](const TempDir& d) { d.write("PLAIN", "x"); },
         "Unable to open PLAIN/TOMCAT.BBS\r\n"},
        {"TOMCAT.BBS is a directory", "CONF1/",
         [](const TempDir& d) { std::filesystem::create_directories(d.path() / "CONF1/TOMCAT.BBS"); },
         "Unable to open CONF1/TOMCAT.BBS\r\n"},
        {"a 67-character directory moves to its own line", dir67 + "/", [](const TempDir&) {},
         "Unable to open \r\n" + dir67 + "/TOMCAT.BBS\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.prepare(dir);
        Bbs bbs = sampleBbs();
        bbs.confDesc->conferences[1].dir = c.conferenceDir;
        // Keeps the fixture from making the directory, which would undo the cases that need it
        // missing or a plain file.
        bbs.makeConferenceDirs = false;
        const BbsRun run = runBbs(dir, bbs);
        EXPECT_EQ(run.result.out, startLines() + c.message);
        EXPECT_EQ(run.result.exitCode, kExitFailure);
        EXPECT_EQ(diagnosticProblem(run.result.err, {"TOMCAT.BBS", c.conferenceDir + "TOMCAT.BBS"}), "");
        EXPECT_EQ(run.created, Files{});
    }
}

TEST(RunE2e, AnEmptyConferenceDirectoryWritesIntoTheCurrentDirectory) {
    TempDir dir;
    Bbs bbs = withMaster("here\r\n");
    // The path is the directory text with the file name appended and no separator added, so an
    // empty one gives plain TOMCAT.BBS.
    bbs.confDesc->conferences[1].dir = "";
    const BbsRun run = runBbs(dir, bbs);
    EXPECT_EQ(run.result.exitCode, kExitNormal);
    EXPECT_EQ(run.created, Files{"TOMCAT.BBS"});
    EXPECT_EQ(slurp(dir.path() / "TOMCAT.BBS"), "here\r\n");
}

// The caller puts the obstacle at MASTER.TXT first; the reset keeps the fixture from laying out a
// master of its own there.
void expectMasterNotOpened(const TempDir& dir) {
    Bbs bbs = sampleBbs();
    bbs.master.reset();
    const BbsRun run = runBbs(dir, bbs);
    EXPECT_EQ(run.result.out, startLines() + "Unable to open MASTER.TXT\r\n");
    EXPECT_EQ(run.result.exitCode, kExitFailure);
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "");
}

TEST(RunE2e, AMasterThatIsADirectoryCannotBeOpened) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "MASTER.TXT");
    expectMasterNotOpened(dir);
}

TEST(RunE2e, AMasterThatIsAFifoCannotBeOpenedAndDoesNotBlock) {
    KESTRIN_SKIP_UNLESS_POSIX("FIFOs");
    TempDir dir;
    // Opening a FIFO for reading normally waits for a writer. None comes here, so a plain blocking
    // open would hang the run instead of failing.
    ASSERT_TRUE(host::makeFifo(dir.path() / "MASTER.TXT"));
    expectMasterNotOpened(dir);
}

}  // namespace
}  // namespace kestrin::testing
