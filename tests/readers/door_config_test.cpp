// MAKEWILD.DAT: packer lines parsed and fitted, the six entries, where the
// file is looked for, and the reader's stops.
#include "readers/door_config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/host_files.hpp"
#include "support/host.hpp"
#include "support/reader_support.hpp"

namespace kestrin::testing {
namespace {

// The outcome of one line. When packerLine is false, key is still that of the untouched first
// entry.
struct Parsed {
    bool packerLine;
    char key;
    std::string name;  // without the padding
};

Parsed parse(std::string_view line) {
    // Each call starts with a new table and next at 0, so a packer line must land in entry 0.
    PackerTable table;
    std::size_t next = 0;
    parseDoorConfigLine(line, table, next);
    // The advance of next is the sign that a line was taken. The key cannot serve for this,
    // because "PACKER=" takes an entry and leaves its key blank.
    if (next == 0) return {false, table[0].key, {}};
    EXPECT_EQ(next, 1u);
    // The width is checked before trimming, since the table keeps names padded with blanks.
    EXPECT_EQ(table[0].name.size(), kPackerNameWidth);
    return {true, table[0].key, std::string(trimTrailingBlanks(table[0].name))};
}

TEST(ParseDoorConfigLine, PackerLines) {
    struct Case {
        std::string line;
        char key;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"PACKER=Z,Zip archiver,zip -a", 'Z', "Zip archiver"},
        {"packer=z,Zip archiver,zip -a", 'Z', "Zip archiver"},
        {"   PaCkEr  =  z  ,  Zip archiver   , zip -a", 'Z', "Zip archiver"},
        {"PACKER=Z;Zip archiver,x", 'Z', "Zip archiver"},
        {"PACKER=Z,Zip archiver", 'Z', ""},
        {"PACKER=ZIP,Zip archiver,x", 'Z', "P"},
        {"PACKER Z,Zip,x", ',', "ip"},
        {"PACKERS=Z,Zip,x", '=', ""},
        {"PACKER", ' ', ""},
        {"PACKER=", ' ', ""},
        {"PACKER=1,Number one,", '1', "Number one"},
        {"PACKER=\x82,Bytes above 127 stay,", '\x82', "Bytes above 127 stay"},
        {"PACKER=a,\tTabbed name\t ,", 'A', "\tTabbed name\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = parse(c.line);
        EXPECT_TRUE(parsed.packerLine);
        EXPECT_EQ(parsed.key, c.key);
        EXPECT_EQ(parsed.name, c.name);
    }
}

TEST(ParseDoorConfigLine, OtherLinesAreIgnored) {
    // Leading blanks are skipped before PACKER is compared, but a tab, a semicolon or another
    // letter in front makes it a different line. Such lines leave next at 0 and use up no entry.
    for (const char* line :
         {"PACK=Z,Zip,x,", "PACKE", "", "   ", "\tPACKER=Z,Zip,x,", "; PACKER=Z,Zip,x,", "XPACKER=Z,Zip,x,"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(parse(line).packerLine);
    }
}

TEST(ParseDoorConfigLine, NamesAreFittedToThirtyCharacters) {
    PackerTable table;
    std::size_t next = 0;
    // Of the 35 characters, the first 30 are kept.
    parseDoorConfigLine("PACKER=Z," + std::string(35, 'n') + ",x", table, next);
    EXPECT_EQ(table[0].name, std::string(30, 'n'));
    // The same next is passed on, so this line goes to entry 1. Its 12 characters are padded with
    // 18 blanks to reach 30.
    parseDoorConfigLine("packer = z , Zip archiver , zip -a", table, next);
    EXPECT_EQ(table[1].name, "Zip archiver" + std::string(18, ' '));
}

TEST(ParseDoorConfigLine, FillsSixEntriesInOrder) {
    PackerTable table;
    std::size_t next = 0;
    // Seven keys are offered for six entries: G must be dropped and next must stay at 6, or the
    // parser would write behind the table.
    for (char key : std::string("ABCDEFG"))
        parseDoorConfigLine(std::string("PACKER=") + key + ",P" + key + ",", table, next);
    EXPECT_EQ(next, 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(table[i].key, "ABCDEF"[i]);
        // The third character is the first blank of the padding, which shows that the name is just
        // "PA", "PB" and so on.
        EXPECT_EQ(table[i].name.substr(0, 3), std::string("P") + "ABCDEF"[i] + " ");
    }
}

// One character for each entry, in table order. Unused entries show as blanks, so the result has
// six characters however few packers were read.
std::string keysOf(const PackerTable& table) {
    std::string keys;
    for (const auto& entry : table) keys.push_back(entry.key);
    return keys;
}

TEST(ReadDoorConfig, ReadsEveryLineOfTheFile) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string keys;
    };
    // CR LF, LF and CR each end a line, and a file without packer lines, even an empty one, is not
    // a failure. Repeated keys are not merged: two Z lines fill two entries. The seventh packer
    // line is dropped without a stop.
    const std::vector<Case> cases = {
        {"CR LF", "; packers\r\nPACKER=Z,Zip,x\r\nOTHER=1\r\npacker=a,Arc,y\r\n", "ZA    "},
        {"LF alone", "PACKER=Z,Zip,x\nPACKER=A,Arc,y\n", "ZA    "},
        {"no packer lines", "COLOR=1\r\n", "      "},
        {"empty", "", "      "},
        {"Ctrl-Z ends the data", "PACKER=Z,Zip,x\r\n\x1aPACKER=A,Arc,y\r\n", "Z     "},
        {"same key twice", "PACKER=Z,Zip,x\r\nPACKER=Z,Zoo,x\r\n", "ZZ    "},
        {"seven packer lines",
         "PACKER=1,a,\rPACKER=2,b,\rPACKER=3,c,\rPACKER=4,d,\rPACKER=5,e,\rPACKER=6,f,\rPACKER=7,g,\r", "123456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir cwd;
        cwd.write("TOMCAT.CFG", c.bytes);
        // Declared after cwd, so it is destroyed first, while the directory still exists.
        InDirectory in(cwd.path());
        EXPECT_EQ(keysOf(readDoorConfig(platform::nativeOs(), "").table), c.keys);
    }
}

TEST(ReadDoorConfig, TheCurrentDirectoryFirstThenTheConfigurationDirectory) {
    TempDir cwd;
    TempDir config;
    config.write("TOMCAT.CFG", "PACKER=C,From configDir,\r\n");
    auto& os = platform::nativeOs();
    {
        // No local file exists yet, so the copy in the configuration directory is read.
        InDirectory in(cwd.path());
        const auto table = readDoorConfig(os, dirText(config)).table;
        EXPECT_EQ(table[0].key, 'C');
    }
    cwd.write("TOMCAT.CFG", "PACKER=L,Local,\r\n");
    {
        InDirectory in(cwd.path());
        const auto table = readDoorConfig(os, dirText(config)).table;
        EXPECT_EQ(table[0].key, 'L');
        // The blank second entry shows that the local file replaces the other one; the two are not
        // merged.
        EXPECT_EQ(table[1].key, ' ');
    }
    // A directory in the current directory's place cannot be opened as a file.
    TempDir withDirectory;
    withDirectory.write("TOMCAT.CFG/inside", "");
    {
        InDirectory in(withDirectory.path());
        EXPECT_EQ(readDoorConfig(os, dirText(config)).table[0].key, 'C');
    }
}

TEST(ReadDoorConfig, SaysWhichFileItReadAndWhereItWasFound) {
    // The test needs a file system where tomcat.cfg and TOMCAT.CFG are different names, because it
    // compares the name asked for with the one on disk.
    KESTRIN_SKIP_UNLESS_POSIX("a name found in another letter case by the DOS name rules");
    TempDir cwd;
    TempDir config;
    config.write("tomcat.cfg", "PACKER=C,From configDir,\r\n");
    auto& os = platform::nativeOs();
    InDirectory in(cwd.path());
    DoorConfigRead read = readDoorConfig(os, dirText(config));
    EXPECT_FALSE(read.local);
    // path keeps the upper-case name the reader asked for, while hostPath gives the lower-case
    // name of the file that was found.
    EXPECT_EQ(read.file.path, dirText(config) + "TOMCAT.CFG");
    EXPECT_EQ(read.file.hostPath, (config.path() / "tomcat.cfg").string());

    // Both files exist from here on, and the working directory is still cwd, so the second read
    // must switch to the local one and report it by its bare name.
    cwd.write("TOMCAT.CFG", "PACKER=L,Local,\r\n");
    read = readDoorConfig(os, dirText(config));
    EXPECT_TRUE(read.local);
    EXPECT_EQ(read.file.path, "TOMCAT.CFG");
}

TEST(ReadDoorConfig, StopsWithItsMessage) {
    TempDir config;
    // The first line is a valid packer line, so the stop shows that one overlong line fails the
    // whole read, even after an entry could be filled.
    config.write("LONG/TOMCAT.CFG", "PACKER=A,a,\r\n" + std::string(40000, 'x') + "\r\n");
    const std::string longLocal = "PACKER=A,a,\r\n" + std::string(40000, 'x') + "\r\n";
    struct Case {
        const char* what;
        std::string local;  // empty: none in the current directory
        std::string configDir;
        std::string path;  // the name the diagnostic gives
    };
    // In the last case both copies have an overlong line, and the diagnostic must name the local
    // one: once the local file opens, a failure while reading it does not send the reader on to
    // configDir.
    const std::vector<Case> cases = {
        {"in neither place", "", dirText(config), dirText(config) + "TOMCAT.CFG"},
        {"empty configDir", "", "", "TOMCAT.CFG"},
        {"a line too long in the configDir copy", "", dirText(config) + "LONG/", dirText(config) + "LONG/TOMCAT.CFG"},
        {"a line too long in the local copy", longLocal, dirText(config) + "LONG/", "TOMCAT.CFG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir cwd;
        if (!c.local.empty()) cwd.write("TOMCAT.CFG", c.local);
        InDirectory in(cwd.path());
        // The quotes are part of the expected text. They tell the bare "TOMCAT.CFG" from a longer
        // path that merely ends in that name.
        expectStop(failureOf([&] { readDoorConfig(platform::nativeOs(), c.configDir); }), Ending::openFailure,
                   "Unable to open TOMCAT.CFG", {"\"" + c.path + "\""});
    }
}

}  // namespace
}  // namespace kestrin::testing
