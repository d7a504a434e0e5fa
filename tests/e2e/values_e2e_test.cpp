// The caller's settings as they reach TOMCAT.BBS through the built program.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/bbs_run.hpp"

namespace kestrin::testing {
namespace {

using fixtures::Bbs;
using fixtures::dayNumber;
using fixtures::UserRecord;
using Files = std::vector<std::string>;

TEST(ValuesE2e, TracedRunGivesTheLastCallLine) {
    // The day number is 24 + 256 * 132 = 33816, above 32767, so it would turn negative if it were
    // read as a signed 16-bit value.
    ASSERT_EQ(dayNumber(1992, 8, 1), 24 + 256 * 132);
    // The expected file is the one made at c = 3 and the expected line the one made at r = 12, so
    // both "3" and "12" select counting from 0.
    Bbs bbs = fixtures::bbsAt({"3", "12", "BBS/", "BBS/CFG/", 16, "DD/MM/YY"});
    bbs.confDesc->conferences.clear();
    for (int c = 0; c < 5; ++c)
        bbs.confDesc->conferences.push_back({"Conference", "BBS/CONF" + std::to_string(c) + "/", {}});
    // Neighbours one day and one minute apart, so a wrong record length shows.
    bbs.allUsers->records.clear();
    for (int r = 0; r < 14; ++r) {
        UserRecord user;
        user.lastUseDate = static_cast<std::uint16_t>(dayNumber(1992, 7, 20) + r);
        user.lastUseTime = 12 * 3600 + (22 + r) * 60 + 56;
        bbs.allUsers->records.push_back(user);
    }
    // Checks the fixture before the run, 14 * 934 = 13076 bytes, so that a wrongly sized record is
    // not taken for a reading error in the program.
    ASSERT_EQ(fixtures::bytesOf(*bbs.allUsers).size(), 14u * 934u);
    bbs.master = "Last call: @TCDATE@ @TCTIME@\r\n";

    TempDir dir;
    const BbsRun run = runBbs(dir, bbs);
    EXPECT_EQ(run.result.exitCode, kExitNormal);
    EXPECT_EQ(run.result.out, startLines());
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.created, Files{"BBS/CONF3/TOMCAT.BBS"});
    // The date field is ten wide: two blanks fill up the eight characters of 01-08-92, and the
    // template's own space makes three.
    EXPECT_EQ(slurp(dir.path() / "BBS/CONF3/TOMCAT.BBS").value_or("<missing>"), "Last call: 01-08-92   12:34\r\n");
}

// Every placeholder once, each field between brackets so its width shows.
const std::string kFullTemplate = dosLines({
    "Mail door settings",
    "Last used [@TCDATE@] at [@TCTIME@]",
    "Protocol [@PROT@] packer [@PACKER@] format [@FORMAT@]",
    "Limits [@MAXCONF@] [@MAXDOWN@] [@MAXATT@]",
    "Own [@OWNMAIL@] files [@NEWFILE@] bulletins [@NEWBULL@]",
    "Hang up [@HANGUP@] attach [@ATTACH@] export [@EXPORT@]",
});

// Record 2 is the caller whose values reach the output, so sampleBbs() has to supply at least
// three user records.
Bbs fullTemplateBbs(const std::string& dateFormat, const UserRecord& caller) {
    Bbs bbs = sampleBbs();
    bbs.makewild->dateFormat = dateFormat;
    bbs.doorConfigInConfigDir->packers.clear();
    // Raw lines stand in for the sample's packers, so that the spelling itself is tested: keyword
    // and key in either case, and blanks around the equals sign and commas. Two lines carry the
    // key Z, which shows that the first one wins.
    bbs.doorConfigInConfigDir->otherLines = {"; packers", "packer = z , Zip archiver , zip -a",
                                             "PACKER=Z,Second zip,zip -9", "PACKER=A,Arc,arc a"};
    bbs.allUsers->records[2] = caller;
    bbs.master = kFullTemplate;
    return bbs;
}

TEST(ValuesE2e, AllFourteenPlaceholdersForTwoCallers) {
    struct Case {
        const char* name;
        std::string dateFormat;
        UserRecord caller;
        std::vector<std::string> expected;
    };
    UserRecord regular;
    regular.lastUseDate = dayNumber(1992, 2, 29);
    // One second before midnight: the expected 23:59 shows that seconds are dropped, not rounded.
    regular.lastUseTime = 23 * 3600 + 59 * 60 + 59;
    regular.protocolCode = 3;
    regular.packerKey = 'Z';  // matches the lower-case line, which comes first
    // Clear bits do not all mean NO: new files, bulletins and export show YES here and NO for the
    // second caller's 0xFFFF, while own mail, hang up and attach go the other way.
    regular.optionFlags = 0;
    regular.maxConf = 25;
    // Zero is expected as five blanks, not as a digit.
    regular.maxDown = 0;
    regular.maxAtt = 32767;

    UserRecord neverUsed;
    neverUsed.lastUseDate = 115 * 256;  // 8 August 1980: its low byte is 0
    // This would be 01:00, but a caller shown as NEVER gets a blank time field.
    neverUsed.lastUseTime = 3600;
    neverUsed.protocolCode = 'Z';
    // Case is ignored only on the configuration's side: the caller's 'Z' finds the line written
    // with z, while the caller's 'z' finds nothing and shows NONE.
    neverUsed.packerKey = 'z';
    neverUsed.optionFlags = 0xFFFF;
    neverUsed.maxConf = -1;
    // Six characters for a field of five: the last digit is cut off, which leaves -3276.
    neverUsed.maxDown = -32768;
    neverUsed.maxAtt = 100;

    const std::vector<Case> cases = {
        {"regular caller, every option at its default",
         "yyyy/mm/dd",
         regular,
         {"Mail door settings", "Last used [1992/02/29] at [23:59]",
          "Protocol [Xmodem/CRC  ] packer [Zip archiver                  ] format [QWK]",
          "Limits [25   ] [     ] [32767]", "Own [NO ] files [YES] bulletins [YES]",
          "Hang up [NO ] attach [NO ] export [YES]"}},
        {"never-used caller, every option bit set",
         "DD/MM/YY",
         neverUsed,
         {"Mail door settings", "Last used [NEVER     ] at [     ]",
          "Protocol [NONE        ] packer [NONE                          ] format [TXT]",
          "Limits [-1   ] [-3276] [100  ]", "Own [YES] files [NO ] bulletins [NO ]",
          "Hang up [YES] attach [YES] export [NO ]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const BbsRun run = runBbs(dir, fullTemplateBbs(c.dateFormat, c.caller));
        EXPECT_EQ(run.result.exitCode, kExitNormal);
        EXPECT_EQ(run.result.out, startLines());
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.created, Files{"CONF1/TOMCAT.BBS"});
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS").value_or("<missing>"), dosLines(c.expected));
    }
}

// The date format exactly as MAKEWILD.DAT stores it: length byte and characters.
TEST(ValuesE2e, DateFormatFromTheSystemConfiguration) {
    struct Case {
        std::string format;
        // When empty, the length is that of the format; a value makes the stored length disagree
        // with the characters.
        std::optional<std::uint8_t> lengthByte;
        std::string field;
    };
    // Day 1 and month 8 differ, so swapped parts show. Formats that start with DD/MM come out with
    // dashes although they are stored with slashes, and the others keep their slashes. A format
    // that is not recognised gives ten blanks, not an error.
    const std::vector<Case> cases = {
        {"DD/MM/YY", {}, "01-08-92  "},
        {"DD/MM/YYYY", {}, "01-08-1992"},
        {"yy/dd/mm", {}, "92/01/08  "},
        {"MM/DD/YYYY", {}, "08/01/1992"},
        {"DD/MM/YYYY", 8, "01-08-92  "},   // the length byte decides, not the
                                           // characters
        {"DD/MM/YY  ", {}, "          "},  // stored blanks are part of the format
        {"DD.MM.YY", {}, "          "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format + " length " + std::to_string(c.lengthByte.value_or(c.format.size())));
        TempDir dir;
        Bbs bbs = sampleBbs();
        bbs.makewild->dateFormat = c.format;
        bbs.makewild->lengthByte = c.lengthByte;
        bbs.allUsers->records[2].lastUseDate = dayNumber(1992, 8, 1);
        bbs.master = "[@TCDATE@]\r\n";
        const BbsRun run = runBbs(dir, bbs);
        EXPECT_EQ(run.result.out, startLines());
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS").value_or("<missing>"), "[" + c.field + "]\r\n");
    }
}

}  // namespace
}  // namespace kestrin::testing
