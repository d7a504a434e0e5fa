/*
 * Table-driven checks of how a command line becomes the master file's name: an argument vector is
 * joined into one tail, and a tail is stripped of its leading blanks and upper-cased.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.hpp"
#include "platform/command_line.hpp"
#include "support/host.hpp"

namespace {

TEST(MasterFileName, SkipsLeadingBlanksAndUpperCasesTheWholeTail) {
    struct Case {
        std::string tail;
        std::string name;
    };
    // Only spaces are skipped: a leading tab stays, and so do quotes and inner or trailing blanks.
    // The bytes E0 and 7B come through unchanged.
    const std::vector<Case> cases = {
        {"", ""},
        {"   ", ""},
        {"  master.txt extra", "MASTER.TXT EXTRA"},
        {" a  b ", "A  B "},
        {"\tz.txt", "\tZ.TXT"},
        {"\xe0\x7b.txt", "\xe0\x7b.TXT"},
        {" \"quoted name.txt\"", "\"QUOTED NAME.TXT\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kestrin::masterFileName(c.tail), c.name);
    }
}

TEST(CommandTail, PosixJoinsTheArgumentsAfterTheProgramsNameWithSingleBlanks) {
    KESTRIN_SKIP_UNLESS_POSIX("an argument vector stands for the command line");
    struct Case {
        std::vector<const char*> argv;
        std::string tail;
    };
    // An empty argument still gets its separator, so two of them give one blank.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"kestrin"}, ""},
        {{"kestrin", "   "}, "   "},
        {{"kestrin", "", ""}, " "},
        {{"kestrin", "  master.txt", "extra"}, "  master.txt extra"},
        {{"kestrin", "a", "", "b "}, "a  b "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        EXPECT_EQ(kestrin::platform::commandTail(static_cast<int>(c.argv.size()), c.argv.data()), c.tail);
    }
}

}  // namespace
