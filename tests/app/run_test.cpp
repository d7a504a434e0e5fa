// The run in-process, with a console that can pretend to be a terminal.
#include "app/run.hpp"

#include <gtest/gtest.h>

#include "support/bbs_run.hpp"
#include "support/reader_support.hpp"
#include "support/recording_os.hpp"

namespace kestrin {
namespace {

using testing::RecordingOs;
using testing::slurp;
using testing::TempDir;

int runIn(const TempDir& dir, const fixtures::Bbs& bbs, RecordingOs& os) {
    fixtures::writeBbs(dir.path(), bbs);
    testing::InDirectory here(dir.path());
    return run("master.txt", os);
}

// The console's fixed texts are spelt out byte for byte here (and the usage
// line in the end-to-end tests); every other test takes them from the program.
TEST(Run, TheFailureReportWaitsForAKeyOnlyAtAConsole) {
    fixtures::Bbs bbs = testing::sampleBbs();
    bbs.master = std::string(32752, 'x') + "@PACKER@\r\n";  // readable, but too long once expanded
    const std::string report =
        "Kestrin version 1.10 (Compiled: August 09, 1992 at 18:00)\r\n"
        "Writes the caller's mail-door settings into TOMCAT.BBS from a master template.\r\n"
        "\r\nIllegal function call in template expansion\r\n";
    for (const bool terminals : {false, true}) {
        SCOPED_TRACE(terminals);
        TempDir dir;
        RecordingOs os;
        os.terminals = terminals;
        EXPECT_EQ(runIn(dir, bbs, os), kExitFailure) << os.err;
        if (terminals) {
            EXPECT_EQ(os.out, report + "\r\nHit any key to return to system\r\n\r\n");
            EXPECT_EQ(os.keyWaits, 1);
            EXPECT_EQ(os.outAtKeyWait, os.out.size() - 2) << "the prompt is shown before the wait";
        } else {
            EXPECT_EQ(os.out, report);
            EXPECT_EQ(os.keyWaits, 0);
        }
        EXPECT_NE(os.err.find("MASTER.TXT"), std::string::npos) << os.err;
    }
}

TEST(Run, AFailedConsoleMakesANormalRunFail) {
    struct FullConsole : RecordingOs {
        platform::Result<std::size_t> writeStd(platform::StdStream stream, std::string_view bytes) override {
            if (stream == platform::StdStream::output)
                return {0, {28, platform::ErrorClass::diskFull, "No space left on device"}};
            return RecordingOs::writeStd(stream, bytes);
        }
    } os;
    TempDir dir;
    EXPECT_EQ(runIn(dir, testing::sampleBbs(), os), kExitFailure);
    EXPECT_NE(os.err.find("standard output"), std::string::npos) << os.err;
    EXPECT_TRUE(slurp(dir.path() / "CONF1/TOMCAT.BBS").has_value()) << "TOMCAT.BBS is still written";
}

}  // namespace
}  // namespace kestrin
