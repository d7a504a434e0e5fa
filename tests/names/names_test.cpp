#include "names/names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MasterFileName, JoinsArgumentsSkipsLeadingBlanksAndUpperCases) {
    struct Case {
        std::vector<const char*> arguments;
        std::string name;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"   "}, ""},
        {{"", ""}, ""},
        {{"  master.txt", "extra"}, "MASTER.TXT EXTRA"},
        {{"a", "", "b "}, "A  B "},
        {{"\tz.txt"}, "\tZ.TXT"},
        {{"\xe0\x7b.txt"}, "\xe0\x7b.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kestrin::names::masterFileName(c.arguments), c.name);
    }
}

}  // namespace
