// DOOR.SYS: the decoder's conversions and refusals, the directories as read,
// every line end, the real drop files, the short form, and the stops.
#include "readers/drop_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/host_files.hpp"
#include "fixtures/fixture_writer.hpp"
#include "support/bbs_run.hpp"
#include "support/reader_support.hpp"

namespace kestrin::testing {
namespace {

using namespace std::string_literals;

// 34 lines of a plausible drop file, with the four used lines given.
std::vector<std::string> dropLines(const std::string& line24, const std::string& line26,
                                   const std::string& line33 = "C:\\BBS\\",
                                   const std::string& line34 = "C:\\BBS\\CFG\\") {
    std::vector<std::string> lines(kDropFileLines, "X");
    lines[23] = line24;
    lines[25] = line26;
    lines[32] = line33;
    lines[33] = line34;
    return lines;
}

TEST(DecodeDropFile, LineTwentyFourConversions) {
    struct Case {
        std::string text;
        std::int16_t expected;
    };
    // Blanks are dropped even between digits, so "1 2" is 12, and reading stops at the first
    // character that cannot continue the number, so "7 ABC" is 7 and "ABC" is 0. Halves round to
    // the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding comes before the range check,
    // which is why -32768.5 is accepted as -32768. &HFFFF is taken as a 16-bit pattern and gives
    // -1.
    const std::vector<Case> cases = {
        {"5", 5},       {"  12  ", 12}, {"-3", -3},       {"7 ABC", 7},       {"1 2", 12},        {"ABC", 0},
        {"", 0},        {"2.5", 2},     {"3.5", 4},       {"2.6", 3},         {"-2.5", -2},       {"-3.5", -4},
        {"0.5", 0},     {"-0.4", 0},    {"32767", 32767}, {"-32768", -32768}, {"32766.5", 32766}, {"-32768.5", -32768},
        {"&HFFFF", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line 24: \"" + c.text + "\"");
        EXPECT_EQ(decodeDropFile(dropLines(c.text, "0")).conferenceNumber, c.expected);
    }
}

TEST(DecodeDropFile, LineTwentySixConversions) {
    struct Case {
        std::string text;
        std::int32_t expected;
    };
    const std::vector<Case> cases = {
        {"12", 12},
        {"1E3", 1000},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648LL},
        {"2147483646.5", 2147483646},
        {"70000", 70000},
        {"x", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line 26: \"" + c.text + "\"");
        EXPECT_EQ(decodeDropFile(dropLines("0", c.text)).userRecordNumber, c.expected);
    }
}

// The failure's whole reason, or "no failure".
std::string reasonOf(const std::vector<std::string>& lines) {
    // Failure is the one type caught, so any other exception leaves this function and fails the
    // test by itself.
    try {
        decodeDropFile(lines);
    } catch (const Failure& failure) {
        return failure.reason();
    }
    // No case expects this text, so a file that is wrongly accepted shows up as a mismatch.
    return "no failure";
}

// Takes the lines by value, so the caller's vector is not shortened. count must not exceed their
// number, or resize would add empty lines instead of cutting.
std::vector<std::string> cutAfter(std::vector<std::string> lines, std::size_t count) {
    lines.resize(count);
    return lines;
}

// In the order the lines are used: a bad number before the end of a short
// file is what fails, and each failure names its own line.
TEST(DecodeDropFile, RefusesWhatItCannotUse) {
    struct Case {
        std::vector<std::string> lines;
        std::string reason;
    };
    // This addition belongs to a file of exactly 31 lines; those that end after 30, 32 or 33 get
    // the plain message.
    const std::string shortForm =
        " (the short form of DOOR.SYS: kestrin needs lines 33 and 34, which only the long form has)";
    const std::vector<Case> cases = {
        {dropLines("32768", "0"), "line 24: value 32768 out of range -32768 to 32767"},
        {dropLines("32767.5", "0"), "line 24: value 32768 out of range -32768 to 32767"},
        {dropLines("-32769", "0"), "line 24: value -32769 out of range -32768 to 32767"},
        {dropLines("0", "2147483648"), "line 26: value 2147483648 out of range -2147483648 to 2147483647"},
        {dropLines("0", "2147483647.5"), "line 26: value 2147483648 out of range -2147483648 to 2147483647"},
        {dropLines("0", "-2147483649"), "line 26: value -2147483649 out of range -2147483648 to 2147483647"},
        // The number rule's own failures, named by the line they came from.
        {dropLines("1E400", "0"), "line 24: number too large"},
        {dropLines("0", "1E400"), "line 26: number too large"},
        {dropLines("0", "5.5%"), "line 26: % suffix on a number that is not whole"},
        {cutAfter(dropLines("99999", "1"), 30), "line 24: value 99999 out of range -32768 to 32767"},
        {cutAfter(dropLines("1", "99999999999"), 30),
         "line 26: value 99999999999 out of range -2147483648 to 2147483647"},
        {cutAfter(dropLines("1", "1"), 0), "fewer than 34 lines: the data ends after line 0"},
        {cutAfter(dropLines("1", "1"), 23), "fewer than 34 lines: the data ends after line 23"},
        {cutAfter(dropLines("1", "1"), 25), "fewer than 34 lines: the data ends after line 25"},
        {cutAfter(dropLines("1", "1"), 30), "fewer than 34 lines: the data ends after line 30"},
        {cutAfter(dropLines("1", "1"), 31), "fewer than 34 lines: the data ends after line 31" + shortForm},
        {cutAfter(dropLines("1", "1"), 32), "fewer than 34 lines: the data ends after line 32"},
        {cutAfter(dropLines("1", "1"), 33), "fewer than 34 lines: the data ends after line 33"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(reasonOf(c.lines), c.reason);
    }
    auto longer = dropLines("1", "2");
    // Lines behind the 34th do not matter: 60 lines decode like 34.
    longer.resize(60, "ignored");
    EXPECT_EQ(decodeDropFile(longer).userRecordNumber, 2);
}

TEST(DecodeDropFile, TakesTheDirectoriesExactlyAsRead) {
    const auto info = decodeDropFile(dropLines("3", "12", " C:\\BBS\\USERS\\ ", "C:\\BBS"));
    EXPECT_EQ(info.conferenceNumber, 3);
    EXPECT_EQ(info.userRecordNumber, 12);
    EXPECT_EQ(info.userFileDir, " C:\\BBS\\USERS\\ ");
    EXPECT_EQ(info.configDir, "C:\\BBS");
    // Empty directory lines are valid values, not missing lines.
    EXPECT_EQ(decodeDropFile(dropLines("0", "0", "", "")).configDir, "");
}

// readDropFile reads DOOR.SYS from the working directory.
DropFileInfo readIn(const std::filesystem::path& dir) {
    // Must stay alive until the read is done, because the reader finds DOOR.SYS through the
    // working directory.
    InDirectory in(dir);
    return readDropFile(platform::nativeOs()).info;
}

// The counterpart of readIn for files that must stop the reader: it hands back the failure for
// expectStop to examine.
std::optional<Failure> stopReadingIn(const std::filesystem::path& dir) {
    InDirectory in(dir);
    return failureOf([] { readDropFile(platform::nativeOs()); });
}

TEST(ReadDropFile, LineEndsOfEveryKindAndTheEndOfTheData) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const auto lines = dropLines("3", "12");
    std::string lf, cr, lfcr;
    for (const auto& line : lines) lf += line + "\n", cr += line + "\r", lfcr += line + "\n\r";
    std::string noFinalEnd = fixtures::dosLines(lines);
    noFinalEnd.resize(noFinalEnd.size() - 2);
    const std::vector<Case> cases = {
        {"CR LF", fixtures::dosLines(lines)},
        {"LF alone", lf},
        {"CR alone", cr},
        {"LF CR", lfcr},
        {"last line without its end", noFinalEnd},
        {"Ctrl-Z after line 34", fixtures::dosLines(lines) + "\x1a"
                                                             "garbage\r\n"},
        {"NUL bytes dropped", "\0"s + fixtures::dosLines(lines)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("DOOR.SYS", c.bytes);
        const auto info = readIn(dir.path());
        EXPECT_EQ(info.conferenceNumber, 3);
        EXPECT_EQ(info.userRecordNumber, 12);
        EXPECT_EQ(info.userFileDir, "C:\\BBS\\");
        EXPECT_EQ(info.configDir, "C:\\BBS\\CFG\\");
    }
}

TEST(ReadDropFile, StopsAsItsTableSays) {
    const auto lines = dropLines("3", "12");
    auto shortLines = lines;
    shortLines.resize(33);
    std::string ctrlZEarly = fixtures::dosLines(lines);
    ctrlZEarly.insert(ctrlZEarly.find("C:\\BBS\\CFG\\"), "\x1a");
    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // none: no DOOR.SYS at all
        Ending kind;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, Ending::openFailure, "cannot open"},
        {"33 lines", fixtures::dosLines(shortLines), Ending::silent, "fewer than 34 lines"},
        {"Ctrl-Z before line 34", ctrlZEarly, Ending::silent, "fewer than 34 lines"},
        {"line 24 out of range", fixtures::dosLines(dropLines("32768", "1")), Ending::silent, "line 24: value 32768"},
        {"line too long", std::string(40000, 'x') + "\r\n" + fixtures::dosLines(lines), Ending::silent,
         "line of 32767"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // With no bytes given, nothing is written and the directory stays empty.
        if (c.bytes) dir.write("DOOR.SYS", *c.bytes);
        expectStop(stopReadingIn(dir.path()), c.kind, "Unable to open DOOR.SYS", {"DOOR.SYS", c.reason});
    }
}

TEST(ReadDropFile, NeverCreatesAMissingDoorSys) {
    TempDir dir;
    // ASSERT ends the test here if the read did not stop, so the check for files is made only
    // after a real failure to open.
    ASSERT_TRUE(stopReadingIn(dir.path()).has_value());
    EXPECT_TRUE(dir.files().empty());
}

// Drop files written by real BBS software and door kits.
TEST(ReadDropFile, RealDropFiles) {
    struct Case {
        const char* folder;
        std::int16_t conference;
        std::int32_t record;
        std::string userFileDir;
        std::string configDir;
    };
    // The directories are compared exactly as they stand in the files: a lone backslash, an empty
    // line and a comment are all accepted, because the decoder does not judge whether a directory
    // is usable.
    const std::vector<Case> cases = {
        {"cycon-odyssey-1994", 7, 1, "\\", "\\"},
        // LF alone: each line is a line now, and an empty line 24 is conference 0.
        {"demoscene-mystic", 0, 1, "c:\\mystic\\data\\", "c:\\mystic\\msgs\\"},
        // Comment lines are lines too: line 34 is a comment, taken as it stands.
        {"edandd-sample", 1, 1, "", "; NOTES: Yes, that is my real home phone number! NOT a data line and use it"},
        // CR LF and LF mixed in one file.
        {"space-ace-sample", 0, 43, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Works inside the fixture folder itself, not on a copy, so the reader must leave the
        // folder unchanged.
        const auto info = readIn(realDropFileDir(c.folder));
        EXPECT_EQ(info.conferenceNumber, c.conference);
        EXPECT_EQ(info.userRecordNumber, c.record);
        EXPECT_EQ(info.userFileDir, c.userFileDir);
        EXPECT_EQ(info.configDir, c.configDir);
    }
}

TEST(ReadDropFile, TheShortFormOfThirtyOneLinesEndsTheRunSilently) {
    // Checks the whole diagnostic, with the quoted path and the addition for the short form, where
    // the table of stops above compares just a part of the reason. The message argument is empty
    // because this ending is silent.
    expectStop(stopReadingIn(realDropFileDir("roo-sample")), Ending::silent, "",
               {"kestrin: DOOR.SYS \"DOOR.SYS\": fewer than 34 lines: the data ends after line 31 (the short form of "
                "DOOR.SYS: kestrin needs lines 33 and 34, which only the long form has)"});
}

}  // namespace
}  // namespace kestrin::testing
