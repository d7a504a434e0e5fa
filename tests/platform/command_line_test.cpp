#include "platform/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host.hpp"

namespace {

TEST(CommandTail, PosixJoinsTheArgumentsAfterTheProgramsNameWithSingleBlanks) {
    KESTRIN_SKIP_UNLESS_POSIX("an argument vector stands for the command line");
    const std::vector<const char*> arguments = {"  master.txt", "", "extra"};
    EXPECT_EQ(kestrin::platform::commandTail(arguments), "  master.txt  extra");
    EXPECT_EQ(kestrin::platform::commandTail({}), "");
}

}  // namespace
