// The master-file checks of kestrin-inspect: which spellings of a placeholder
// stay as written, line by line, against what the expansion really replaces.
#include "inspect/master_checks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/sample_values.hpp"

namespace kestrin::inspect {
namespace {

TEST(MasterChecks, PlaceholderSpellings) {
    struct Case {
        std::string line;
        std::optional<MasterIssue> issue;  // none: nothing to say
        std::string token = {};
        std::string meant = {};
    };
    const std::vector<Case> cases = {
        {"Last call: @TCDATE@ @TCTIME@", std::nullopt},
        {"@TCDATE@@TCTIME@", std::nullopt},
        {"mail sysop@bbs.example, or @@@", std::nullopt},
        {"@tcdate@", MasterIssue::lowerCasePlaceholder, "@tcdate@", "@TCDATE@"},
        {"@Prot@ and @PROT@", MasterIssue::lowerCasePlaceholder, "@Prot@", "@PROT@"},
        {"@TCDATE is missing its at sign", MasterIssue::misspeltPlaceholder, "@TCDATE", "@TCDATE@"},
        {"@TCDAET@ swapped", MasterIssue::misspeltPlaceholder, "@TCDAET@", "@TCDATE@"},
        {"@PACKR@ short", MasterIssue::misspeltPlaceholder, "@PACKR@", "@PACKER@"},
        {"@MAXCONFS@ long", MasterIssue::misspeltPlaceholder, "@MAXCONFS@", "@MAXCONF@"},
        // A word far from every placeholder is just text.
        {"@HELLO@ @PROTOCOL@", std::nullopt},
        {"@PROT@ @PROT@", MasterIssue::repeatedPlaceholder, "@PROT@", "@PROT@"},
        // The closing at sign of one placeholder may open the next.
        {"user@@PROT@", std::nullopt},
        {"x@tcdate@PROT@", MasterIssue::lowerCasePlaceholder, "@tcdate@", "@TCDATE@"},
        {"one\ntwo", MasterIssue::bareLf},
    };
    const FieldValues values = testing::sampleValues();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        MasterChecks checks(&values);
        checks.checkLine(c.line, 7);
        for (std::size_t i = 0; i < kMasterIssues; ++i) {
            const auto issue = static_cast<MasterIssue>(i);
            const MasterFinding& f = checks.finding(issue);
            if (c.issue != issue) {
                EXPECT_EQ(f.line, 0u) << "issue " << i;
                continue;
            }
            EXPECT_EQ(f.line, 7u);
            EXPECT_TRUE(f.alsoOn.empty());
            EXPECT_EQ(f.token, c.token);
            EXPECT_EQ(f.meant, c.meant);
        }
    }
}

TEST(MasterChecks, FirstAndOtherLinesOfEachIssue) {
    const FieldValues values = testing::sampleValues();
    MasterChecks checks(&values);
    checks.checkLine("@tcdate@ @tctime@", 1);  // two on one line count once
    checks.checkLine("fine", 2);
    checks.checkLine("@prot@", 3);
    checks.checkLine(std::string(kTextLimit - 20, 'x') + "@PACKER@", 4);  // grows by 22
    checks.unreadableLine(5, "line of 32767 characters or more");
    EXPECT_EQ(checks.finding(MasterIssue::lowerCasePlaceholder).line, 1u);
    EXPECT_EQ(checks.finding(MasterIssue::lowerCasePlaceholder).alsoOn, std::vector<std::size_t>{3});
    EXPECT_EQ(checks.finding(MasterIssue::lowerCasePlaceholder).token, "@tcdate@");
    EXPECT_EQ(checks.finding(MasterIssue::lineTooLong).line, 4u);
    EXPECT_EQ(checks.finding(MasterIssue::lineTooLong).alsoOn, std::vector<std::size_t>{5});
    EXPECT_EQ(checks.finding(MasterIssue::lineTooLong).reason, "expanded line longer than 32767 characters");

    // Without values the lengths are not judged.
    MasterChecks unjudged(nullptr);
    unjudged.checkLine(std::string(kTextLimit - 20, 'x') + "@PACKER@", 1);
    EXPECT_EQ(unjudged.finding(MasterIssue::lineTooLong).line, 0u);
}

// Every @WORD@ that is no placeholder, once per word with all its lines,
// and the placeholder it is closest to where one is close.
TEST(MasterChecks, WordsThatAreNoPlaceholder) {
    struct Case {
        std::string line;
        std::vector<std::pair<std::string, std::string>> words;  // token, closest
    };
    const std::vector<Case> cases = {
        {"@PROTOCAL@ @PROTOCOL@", {{"@PROTOCAL@", "@PROT@"}, {"@PROTOCOL@", "@PROT@"}}},
        {"@TC_DATE@ @DATE@ @TIME@", {{"@TC_DATE@", "@TCDATE@"}, {"@DATE@", "@TCDATE@"}, {"@TIME@", "@TCTIME@"}}},
        {"@MAX_CONF@ @HANG@", {{"@MAX_CONF@", "@MAXCONF@"}, {"@HANG@", "@HANGUP@"}}},
        {"@HELLO@ @42@", {{"@HELLO@", ""}, {"@42@", ""}}},
        // Placeholders, near misses (their own warning), lower case and
        // unclosed words are not listed.
        {"@TCDATE@ @PORT@ @proto@ @NODE @PROT_2@", {}},
        // The closing at sign of a placeholder is taken with it; that of another word may open the next.
        {"@PROT@X@ @A@B@", {{"@A@", ""}, {"@B@", ""}}},
    };
    const FieldValues values = testing::sampleValues();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        MasterChecks checks(&values);
        checks.checkLine(c.line, 3);
        checks.checkLine(c.line, 9);
        std::vector<std::pair<std::string, std::string>> found;
        for (const MasterFinding& f : checks.unknownWords()) {
            found.emplace_back(f.token, f.meant);
            EXPECT_EQ(f.line, 3u);
            EXPECT_EQ(f.alsoOn, std::vector<std::size_t>{9});
        }
        EXPECT_EQ(found, c.words);
    }
}

}  // namespace
}  // namespace kestrin::inspect
