// The command tail as the POSIX host forms it, and --help and --version
// ending normally without opening any file.
#include "platform/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/messages.hpp"
#include "app/run.hpp"
#include "support/bbs_run.hpp"
#include "support/host.hpp"
#include "support/recording_os.hpp"

namespace kestrin::testing {
namespace {

TEST(CommandTail, PosixJoinsTheArgumentsAfterTheProgramsNameWithSingleBlanks) {
    KESTRIN_SKIP_UNLESS_POSIX("an argument vector stands for the command line");
    // The empty middle argument keeps the blank on each side of it, hence two blanks before
    // "extra".
    const std::vector<const char*> arguments = {"  master.txt", "", "extra"};
    EXPECT_EQ(platform::commandTail(arguments), "  master.txt  extra");
    EXPECT_EQ(platform::commandTail({}), "");
}

// Help is the start lines, an empty line and the usage line; the version request prints the start
// lines alone.
const std::string kHelp = startLines() + "\r\n" + std::string(kUsageLine) + "\r\n";

// In a node directory where a run would succeed, so that any file read or
// TOMCAT.BBS written would show.
TEST(CommandTail, HelpAndVersionOpenNothingAndEndNormally) {
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    // An empty argument before --help joins to " --help", whose leading blank is dropped, so it
    // still asks for help.
    const std::vector<Case> cases = {
        {{"--help"}, kHelp},           {{"/?"}, kHelp},
        {{"--HELP"}, kHelp},           {{"", "--help"}, kHelp},
        {{"--version"}, startLines()}, {{"--Version"}, startLines()},
    };
    for (const auto& c : cases) {
        // The last argument is the one that holds the option; the first may be empty.
        SCOPED_TRACE(c.arguments.back());
        TempDir dir;
        dir.write("CONF1/TOMCAT.BBS", "old");
        const BbsRun run = runBbs(dir, sampleBbs(), c.arguments);
        EXPECT_EQ(run.result.out, c.out);
        EXPECT_EQ(run.result.exitCode, kExitNormal);
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.created, std::vector<std::string>{});
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "old");
    }
}

TEST(CommandTail, HelpTouchesNoFileAtAll) {
    // Counts before delegating, so an open that fails is counted too. This catches plain reads,
    // which leave no trace in the directory that the test above compares.
    struct CountingOs : RecordingOs {
        int opens = 0;
        platform::Opened openShared(const std::string& name) override {
            ++opens;
            return RecordingOs::openShared(name);
        }
        platform::Replacing createReplacement(const std::string& name) override {
            ++opens;
            return RecordingOs::createReplacement(name);
        }
    };
    // These tails go straight to run without being joined from arguments, so their outer blanks
    // arrive as written.
    for (const char* tail : {"--help", " /?", "--version", "/? "}) {
        SCOPED_TRACE(tail);
        CountingOs os;
        EXPECT_EQ(run(tail, os), kExitNormal);
        EXPECT_EQ(os.opens, 0);
        EXPECT_EQ(os.err, "");
    }
}

// Anything else is a master file's name, opened as one.
TEST(CommandTail, NearMissesOfHelpAreMasterNames) {
    // The first element spells out its type because the list's element type is deduced from it; a
    // bare {"-h"} offers none.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help", "x"}, {"-h"}, {"-?"}, {"/help"}, {"--help", "", "x"}}) {
        SCOPED_TRACE(arguments.front());
        TempDir dir;
        fixtures::Bbs bbs = sampleBbs();
        // With no master file in place, the run must fail on opening it, which shows that the
        // arguments were taken as a name and not as a request for help.
        bbs.master.reset();
        const BbsRun run = runBbs(dir, bbs, arguments);
        EXPECT_EQ(run.result.exitCode, kExitFailure);
        EXPECT_NE(run.result.out.find("Unable to open "), std::string::npos) << run.result.out;
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "") << "emptied before the master is opened";
    }
}

}  // namespace
}  // namespace kestrin::testing
