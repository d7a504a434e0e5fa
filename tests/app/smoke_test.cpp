/*
 * Checks that arguments are joined, stripped of leading blanks and upper-cased.
 */
#include <gtest/gtest.h>

#include "app/run.hpp"

TEST(MasterFileName, JoinsArgumentsAndUpperCases) {
    const char* args[] = {"  master.txt", "extra"};
    EXPECT_EQ(kestrin::masterFileName(args), "MASTER.TXT EXTRA");
}
