// The fourteen values for a caller: widths for the longest and empty inputs,
// the traced run, option bits, the NEVER rule, protocol and packer lookups.
#include "values/field_values.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrin {
namespace {

// The day number arrives as two raw bytes, low byte first: 24 and 132 give 24 + 132 * 256 = 33816,
// which is 1 August 1992. The time is fixed at 45296 seconds, 12:34:56, so a test that expects
// "12:34" also shows that the seconds are dropped.
UserSettings settings(std::uint8_t dateLow, std::uint8_t dateHigh) {
    UserSettings user;
    // The braces build a string of exactly two characters, so a zero byte is kept as a character
    // and does not end the text.
    user.lastUseDate = std::string{static_cast<char>(dateLow), static_cast<char>(dateHigh)};
    user.lastUseTime = 12 * 3600 + 34 * 60 + 56;
    return user;
}

// The name is padded or cut to 30 here, so a table entry has the same width as the packer field it
// is compared with.
PackerEntry packer(char key, std::string_view name) { return {key, fixedField(name, 30)}; }

// The defaults let a test name only what it varies. With the default empty table no packer can be
// found by its key.
FieldValues build(const UserSettings& user, std::string_view dateFormat = "DD/MM/YY", const PackerTable& packers = {}) {
    return buildFieldValues(user, dateFormat, packers);
}

// The fields in placeholder order, spelt out here rather than taken from the
// table the code pads by, so a wrong width in that table shows.
std::vector<std::string> fieldsOf(const FieldValues& v) {
    // The expected lists below depend on this order: fields swapped here would be compared with
    // each other's texts.
    return {v.tcDate,  v.tcTime,  v.prot,    v.packer, v.maxConf, v.maxDown,    v.maxAtt,
            v.ownMail, v.newFile, v.newBull, v.hangup, v.attach,  v.exportMail, v.format};
}

TEST(BuildFieldValues, LongestAndEmptyValuesAreCutAndPaddedToTheirWidths) {
    // Bytes 255 and 255 give 65535, the highest day number two bytes can hold: 5 June 2079.
    UserSettings user = settings(255, 255);
    // As a time this renders as "0-596524:0-35791395", of which the five-wide field keeps "0-596".
    user.lastUseTime = INT32_MIN;
    // Six characters for a field of five: the last digit is cut, which leaves "-3276".
    user.maxConf = -32768;
    user.protocolCode = 7;
    user.packerKey = 'Z';
    // Sets the nine high bits as well, which must change nothing: the option fields come out as
    // for 127 in the OptionBits test.
    user.optionFlags = 0xFFFF;
    PackerTable packers;
    packers[0] = packer('Z', std::string(40, 'x'));
    const std::string packerName(30, 'x');
    const struct {
        const char* format;
        const char* date;
    } formats[] = {{"DD/MM/YYYY", "05-06-2079"}, {"DD/MM/YY", "05-06-79  "}, {"bogus", "          "}};
    // Only the date depends on the format. An unknown one blanks that field and leaves the other
    // thirteen as they were.
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        EXPECT_EQ(fieldsOf(build(user, f.format, packers)),
                  (std::vector<std::string>{f.date, "0-596", "Xmodem/1KG  ", packerName, "-3276", "     ", "     ",
                                            "YES", "NO ", "NO ", "YES", "YES", "NO ", "TXT"}));
    }
    // A caller who never used the door: nothing set, every field blank-padded.
    EXPECT_EQ(fieldsOf(build(settings(0, 0))),
              (std::vector<std::string>{"NEVER     ", "     ", "NONE        ", "NONE" + std::string(26, ' '), "     ",
                                        "     ", "     ", "NO ", "YES", "YES", "NO ", "NO ", "YES", "QWK"}));
}

TEST(BuildFieldValues, EachPlaceholderHasItsOwnField) {
    // Comparing each entry with the later ones alone covers every pair once. A failure names both
    // tokens, so a copied table row is easy to find.
    for (std::size_t i = 0; i < kPlaceholderTable.size(); ++i)
        for (std::size_t j = i + 1; j < kPlaceholderTable.size(); ++j)
            EXPECT_NE(kPlaceholderTable[i].value, kPlaceholderTable[j].value)
                << kPlaceholderTable[i].token << " and " << kPlaceholderTable[j].token;
}

TEST(BuildFieldValues, LastCallOfTheTracedRun) {
    const FieldValues v = build(settings(24, 132));
    EXPECT_EQ(v.tcDate, "01-08-92  ");
    EXPECT_EQ(v.tcTime, "12:34");
}

// Bits 0 to 6 drive one field each, in the order own mail, new files, new bulletins, format,
// hang-up, attach, export; the expected columns follow the placeholders instead. For newFile,
// newBull and exportMail a set bit means "NO ", so flags of 0 give three times "YES". The rows
// with a single bit catch two bits that are swapped, and 0xFF80 shows that bits 7 to 15 are
// ignored.
TEST(BuildFieldValues, OptionBits) {
    const struct {
        std::uint16_t flags;
        // OWNMAIL NEWFILE NEWBULL HANGUP ATTACH EXPORT FORMAT
        const char* expected[7];
    } cases[] = {
        {0, {"NO ", "YES", "YES", "NO ", "NO ", "YES", "QWK"}},
        {127, {"YES", "NO ", "NO ", "YES", "YES", "NO ", "TXT"}},
        {0xFF80, {"NO ", "YES", "YES", "NO ", "NO ", "YES", "QWK"}},
        {0xFFFF, {"YES", "NO ", "NO ", "YES", "YES", "NO ", "TXT"}},
        {1, {"YES", "YES", "YES", "NO ", "NO ", "YES", "QWK"}},
        {2, {"NO ", "NO ", "YES", "NO ", "NO ", "YES", "QWK"}},
        {4, {"NO ", "YES", "NO ", "NO ", "NO ", "YES", "QWK"}},
        {8, {"NO ", "YES", "YES", "NO ", "NO ", "YES", "TXT"}},
        {16, {"NO ", "YES", "YES", "YES", "NO ", "YES", "QWK"}},
        {32, {"NO ", "YES", "YES", "NO ", "YES", "YES", "QWK"}},
        {64, {"NO ", "YES", "YES", "NO ", "NO ", "NO ", "QWK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // Fresh settings for each row, so no flag or limit carries over from the row before.
        UserSettings user = settings(24, 132);
        user.optionFlags = c.flags;
        const FieldValues v = build(user);
        EXPECT_EQ(v.ownMail, c.expected[0]);
        EXPECT_EQ(v.newFile, c.expected[1]);
        EXPECT_EQ(v.newBull, c.expected[2]);
        EXPECT_EQ(v.hangup, c.expected[3]);
        EXPECT_EQ(v.attach, c.expected[4]);
        EXPECT_EQ(v.exportMail, c.expected[5]);
        EXPECT_EQ(v.format, c.expected[6]);
    }
}

// A low byte of 0 gives NEVER whatever the high byte is, so real dates are hit too: 0 and 115 make
// 29440, yet the field shows NEVER, while 29441, one day later, is shown as a date. The time goes
// blank along with it, although the settings hold 12:34:56.
TEST(BuildFieldValues, NeverRuleTestsOnlyTheLowByte) {
    const struct {
        std::uint8_t low, high;
        const char* date;
        const char* time;
    } cases[] = {
        {0, 0, "NEVER     ", "     "},   {0, 115, "NEVER     ", "     "},  // 8 August 1980
        {0, 1, "NEVER     ", "     "},                                     // 256, before 1980
        {0, 255, "NEVER     ", "     "}, {1, 115, "09-08-80  ", "12:34"},
        {1, 0, "01-01-00  ", "12:34"},  // 1 January 1900
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + ", " + std::to_string(c.high));
        const FieldValues v = build(settings(c.low, c.high));
        EXPECT_EQ(v.tcDate, c.date);
        EXPECT_EQ(v.tcTime, c.time);
    }
}

// The trailing blank keeps the format from matching. The low byte is 24, so the NEVER rule does
// not apply and the time is still shown.
TEST(BuildFieldValues, UnknownDateFormatGivesBlanksNotNever) {
    const FieldValues v = build(settings(24, 132), "DD/MM/YY ");
    EXPECT_EQ(v.tcDate, "          ");
    EXPECT_EQ(v.tcTime, "12:34");
}

// Codes are small numbers, not digit characters: 3 selects Xmodem/CRC, but '3', which is 51 in
// ASCII, falls through to NONE like other codes without a name.
TEST(BuildFieldValues, ProtocolCodes) {
    const struct {
        char code;
        const char* expected;
    } cases[] = {
        {0, "NONE        "},   {1, "Select      "},      {3, "Xmodem/CRC  "},   {7, "Xmodem/1KG  "},
        {9, "Zmodem      "},   {10, "NONE        "},     {'0', "NONE        "}, {'3', "NONE        "},
        {'Z', "NONE        "}, {'\xFF', "NONE        "},
    };
    for (const auto& c : cases) {
        // Through unsigned char, '\xFF' is traced as 255 rather than as -1 where char is signed.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.code)));
        UserSettings user = settings(24, 132);
        user.protocolCode = c.code;
        EXPECT_EQ(build(user).prot, c.expected);
    }
}

TEST(BuildFieldValues, PackerKeys) {
    PackerTable packers;  // entries 3 and 4 stay unfilled, with blank keys
    packers[0] = packer('Z', "PKZIP -ex");
    packers[1] = packer('A', "ARJ a -e");
    packers[2] = packer('Z', "ZOO second zip");
    packers[5] = packer('L', "LHA a");
    // Four letters and 26 blanks fill the 30-wide field. A failed lookup must be padded like a
    // found name.
    const std::string none = "NONE" + std::string(26, ' ');
    const struct {
        char key;
        std::string expected;
    } cases[] = {
        {'Z', fixedField("PKZIP -ex", 30)},  // the earlier of two entries with this key
        {'A', fixedField("ARJ a -e", 30)},
        {'L', fixedField("LHA a", 30)},  // the last entry is searched too
        {' ', none},                     // blank is not looked up, not even against blank keys
        {'z', none},                     // case matters
        {'Q', none},
        {'\0', none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("key '") + c.key + "'");
        UserSettings user = settings(24, 132);
        user.packerKey = c.key;
        EXPECT_EQ(build(user, "DD/MM/YY", packers).packer, c.expected);
    }
}

// The three limits differ within each row, so a value put in a neighbour's field shows. Zero gives
// five blanks, 32767 just fills the field, and -10000 loses its last digit.
TEST(BuildFieldValues, LimitsGoToTheirOwnFields) {
    const struct {
        std::int32_t conf, down, att;
        const char *confText, *downText, *attText;
    } cases[] = {
        {0, 25, 32767, "     ", "25   ", "32767"},
        {-32768, 0, -1, "-3276", "     ", "-1   "},
        {1, -10000, 0, "1    ", "-1000", "     "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.conf) + " " + std::to_string(c.down) + " " + std::to_string(c.att));
        UserSettings user = settings(24, 132);
        user.maxConf = c.conf;
        user.maxDown = c.down;
        user.maxAtt = c.att;
        const FieldValues v = build(user);
        EXPECT_EQ(v.maxConf, c.confText);
        EXPECT_EQ(v.maxDown, c.downText);
        EXPECT_EQ(v.maxAtt, c.attText);
    }
}

}  // namespace
}  // namespace kestrin
