// The master name from the command tail, --help, /? and --version as the
// whole name, arguments joined, and the note on a directory text.
#include "names/names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only spaces at the front are dropped: a tab ends the skipping and stays, as do inner and
// trailing blanks, so " a  b " gives "A  B ". Quotes are kept as part of the name.
TEST(MasterFileName, SkipsLeadingBlanksAndUpperCasesTheWholeTail) {
    struct Case {
        std::string tail;
        std::string name;
    };
    // The bytes E0 and 7B lie outside a to z and must pass unchanged, though a locale-aware
    // upper-casing could alter E0.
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
        EXPECT_EQ(kestrin::names::masterFileName(c.tail), c.name);
    }
}

TEST(RequestOf, OnlyTheWholeNameAsksForHelpOrTheVersion) {
    using kestrin::names::Request;
    struct Case {
        std::string tail;
        Request request;
    };
    // A trailing blank survives masterFileName, so requestOf itself has to disregard it for
    // "--help " to count as help. Any further word, as in "--help x", makes the tail a master
    // name.
    const std::vector<Case> cases = {
        {"--help", Request::help},  {"  --HELP", Request::help},
        {"/?", Request::help},      {"--Version", Request::version},
        {"--help ", Request::help}, {"--help x", Request::run},
        {"-h", Request::run},       {"/h", Request::run},
        {"-?", Request::run},       {"--version2", Request::run},
        {"\\--help", Request::run}, {"help", Request::run},
        {"", Request::run},         {"master.txt", Request::run},
        {"--", Request::run},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        EXPECT_EQ(kestrin::names::requestOf(kestrin::names::masterFileName(c.tail)), c.request);
    }
}

TEST(JoinArguments, JoinsWithSingleBlanksAndKeepsEmptyArguments) {
    struct Case {
        std::vector<const char*> arguments;
        std::string tail;
    };
    // Nothing is trimmed or quoted, and n arguments get n - 1 blanks: "a", "" and "b " become "a
    // b ", the empty one showing only as a second blank.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"   "}, "   "},
        {{"", ""}, " "},
        {{"  master.txt", "extra"}, "  master.txt extra"},
        {{"a", "", "b "}, "a  b "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        EXPECT_EQ(kestrin::names::joinArguments(c.arguments), c.tail);
    }
}

// Names are still formed by joining; only a failed open says what may be
// wrong with the directory text.
TEST(FileIn, NotesWhatMayBeWrongWithTheDirectoryText) {
    struct Case {
        const char* directory;
        // Empty means that no note is expected at all, not even the part that names the directory.
        std::string note;  // after "the directory "DIRECTORY" from DOOR.SYS line 34"
    };
    const std::string otherForm = ": DOOR.SYS may be of another form";
    // A first nonblank semicolon outranks the other findings: "; a comment line" also holds blanks
    // and lacks a separator, yet only the comment is noted. A tab counts as a blank here, unlike
    // in masterFileName.
    const std::vector<Case> cases = {
        {"C:\\BBS\\", ""},
        {"/srv/bbs/", ""},
        {"", ""},
        {"C:", ""},  // the drive's current directory
        {"C:\\BBS", " does not end with a separator"},
        {"CFG", " does not end with a separator"},
        {"C:\\BBS\\ ", " does not end with a separator and holds blanks" + otherForm},
        {"C:\\MY BBS\\", " holds blanks" + otherForm},
        {"\tC:\\BBS\\", " holds blanks" + otherForm},
        {"; a comment line", " looks like a comment" + otherForm},
        {"  ;C:\\BBS\\", " looks like a comment" + otherForm},
        {"C:\\BBS;\\", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        const kestrin::FileRef ref = kestrin::names::fileIn(c.directory, "MAKEWILD.DAT", "DOOR.SYS line 34");
        // The path is plain concatenation even where a note is due: "CFG" gives "CFGMAKEWILD.DAT".
        EXPECT_EQ(ref.path, std::string(c.directory) + "MAKEWILD.DAT");
        EXPECT_EQ(
            ref.openNote,
            c.note.empty() ? "" : "the directory \"" + std::string(c.directory) + "\" from DOOR.SYS line 34" + c.note);
    }
    // Without a source text there is no note, although "CFG" lacks its separator.
    EXPECT_EQ(kestrin::names::fileIn("CFG", "MAKEWILD.DAT").openNote, "");
    // The closing remark names just the file, without "conference 2".
    EXPECT_EQ(kestrin::names::fileIn("C:\\A B\\", "TOMCAT.BBS", "CONFDESC.DAT conference 2").openNote,
              "the directory \"C:\\A B\\\" from CONFDESC.DAT conference 2 holds blanks: CONFDESC.DAT may be of "
              "another form");
}

}  // namespace
