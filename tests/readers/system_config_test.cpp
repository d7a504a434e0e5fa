// TOMCAT.CFG: slots and date format, read from the configuration directory,
// a short file read as zero bytes, and a missing one's message.
#include "readers/system_config.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/host_files.hpp"
#include "support/reader_support.hpp"

namespace kestrin::testing {
namespace {

using namespace std::string_literals;

// The length byte goes in front and the characters follow, with zeros for whatever they leave
// unfilled. The copy checks no bounds, so `characters` may hold at most kDateFormatCharacters
// bytes.
SystemConfig decode(std::array<std::uint8_t, 2> slots, std::uint8_t length, const std::string& characters) {
    std::array<std::uint8_t, 1 + kDateFormatCharacters> format{};
    format[0] = length;
    std::copy(characters.begin(), characters.end(), format.begin() + 1);
    return decodeSystemConfig(slots, format);
}

TEST(DecodeSystemConfig, SlotsAndDateFormat) {
    EXPECT_EQ(decode({16, 0}, 0, "").conferenceSlots, 16);
    // The low byte comes first and the pair is signed: 255, 255 is 0xFFFF, so -1, while 0, 1 is 1
    // * 256.
    EXPECT_EQ(decode({255, 255}, 0, "").conferenceSlots, -1);
    EXPECT_EQ(decode({0, 1}, 0, "").conferenceSlots, 256);

    const std::string forty = "DD/MM/YY  \0junk after the format text..."s;
    ASSERT_EQ(forty.size(), kDateFormatCharacters);
    struct Case {
        std::uint8_t length;
        std::string expected;
    };
    // The length byte alone decides where the text ends: trailing blanks stay at 10 and the zero
    // byte counts at 11. Lengths past the field, 41 and 255, give its 40 characters and no more.
    const std::vector<Case> cases = {
        {8, "DD/MM/YY"}, {10, "DD/MM/YY  "}, {11, "DD/MM/YY  \0"s}, {0, ""}, {41, forty}, {255, forty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.length));
        EXPECT_EQ(decode({0, 0}, c.length, forty).dateFormat, c.expected);
    }
}

std::string makewild(std::int16_t slots, const std::string& format) {
    std::string image(900, '\x55');  // what the program does not read is never zero
    // The slot count takes offsets 803 and 804, low byte first. The length byte follows at 811 and
    // the characters start at 812.
    image = placeAt(image, 803, {static_cast<char>(slots & 0xFF), static_cast<char>((slots >> 8) & 0xFF)});
    image = placeAt(image, 811, std::string(1, static_cast<char>(format.size())) + format);
    return image;
}

TEST(ReadSystemConfig, ReadsFromTheConfigurationDirectory) {
    TempDir dir;
    dir.write("CFG/MAKEWILD.DAT", makewild(16, "MM-DD-YY"));
    const auto config = readSystemConfig(platform::nativeOs(), dirText(dir) + "CFG/").decode();
    EXPECT_EQ(config.conferenceSlots, 16);
    EXPECT_EQ(config.dateFormat, "MM-DD-YY");
}

TEST(ReadSystemConfig, AShortFileReadsAsZeroBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        std::int16_t slots;
        std::string format;
    };
    // The two bytes of 0x0310 differ, so a cut between them shows: 804 bytes keep only 0x10, which
    // reads as 16 instead of 784.
    const std::string full = makewild(0x0310, "DD.MM.YY");
    // The length byte at 811 still counts when characters are missing. With 812 bytes all eight
    // read as zero; with 815 the three at 812 to 814 survive and five zeros follow.
    const std::vector<Case> cases = {
        {"empty", "", 0, ""},
        {"803 bytes", full.substr(0, 803), 0, ""},
        {"804 bytes: the low byte alone", full.substr(0, 804), 0x10, ""},
        {"812 bytes: a length byte without characters", full.substr(0, 812), 0x0310, std::string(8, '\0')},
        {"ending inside the characters", full.substr(0, 815), 0x0310, "DD.\0\0\0\0\0"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("MAKEWILD.DAT", c.bytes);
        const auto config = readSystemConfig(platform::nativeOs(), dirText(dir)).decode();
        EXPECT_EQ(config.conferenceSlots, c.slots);
        EXPECT_EQ(config.dateFormat, c.format);
    }
}

TEST(ReadSystemConfig, AMissingFileGivesItsMessage) {
    TempDir dir;
    // A readable file sits in the parent directory, so a reader that dropped part of `configDir`
    // would find it and not stop.
    dir.write("MAKEWILD.DAT", makewild(16, "DD/MM/YY"));
    // Without its separator the directory names another file: CFGMAKEWILD.DAT.
    const std::string withoutSeparator = dirText(dir) + "CFG";
    for (const std::string& configDir : {dirText(dir) + "NODIR/", withoutSeparator}) {
        SCOPED_TRACE(configDir);
        // decode() is not called here, so the stop has to come from readSystemConfig itself.
        expectStop(failureOf([&] { readSystemConfig(platform::nativeOs(), configDir); }), Ending::openFailure,
                   "Unable to open MAKEWILD.DAT", {configDir + "MAKEWILD.DAT"});
    }
    // The failed open must not leave a new file behind.
    EXPECT_FALSE(dir.exists("CFGMAKEWILD.DAT"));
}

}  // namespace
}  // namespace kestrin::testing
