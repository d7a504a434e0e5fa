// CONFDESC.DAT: the record's offset, its length-prefixed directory, and the
// reader's stops.
#include "readers/conference.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/host_files.hpp"
#include "support/reader_support.hpp"

namespace kestrin::testing {
namespace {

using namespace std::string_literals;

// The offset is 600 * conference + 451, so conference 2 gives 1200 + 451 = 1651. The last two
// checks take both ends of std::int16_t, whose offsets need a type wider than 16 bits.
TEST(ConferenceDirOffset, SixHundredBytesPerConference) {
    EXPECT_EQ(conferenceDirOffset(0), 451);
    EXPECT_EQ(conferenceDirOffset(2), 1651);
    // A negative number yields a negative offset here instead of a failure; the refusal belongs to
    // readConference, as the stops test below shows.
    EXPECT_EQ(conferenceDirOffset(-1), -149);
    EXPECT_EQ(conferenceDirOffset(32767), 19'660'651);
    EXPECT_EQ(conferenceDirOffset(-32768), -19'660'349);
}

TEST(DecodeConferenceDir, LengthByteOverSixtySevenCharacters) {
    std::string characters = "C:\\CONF10\\";
    // Blanks and a final NUL fill the field, so the full-length cases show that decoding neither
    // trims nor stops at a NUL. Length 200 is cut to the 67 characters the field holds.
    characters.resize(kConferenceDirCharacters, ' ');
    characters.back() = '\0';
    struct Case {
        std::uint8_t length;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {9, "C:\\CONF10"}, {10, "C:\\CONF10\\"}, {0, ""}, {67, characters}, {200, characters},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.length));
        std::array<std::uint8_t, 1 + kConferenceDirCharacters> field{};
        field[0] = c.length;
        std::copy(characters.begin(), characters.end(), field.begin() + 1);
        EXPECT_EQ(decodeConferenceDir(field), c.expected);
    }
}

// Conference records whose directory field holds `dirs[c]`.
std::string confdesc(const std::vector<std::string>& dirs) {
    // The 0x55 filler makes a misplaced read show: taken as a length byte it is 85, which decodes
    // to 67 characters of filler.
    std::string image(600 * dirs.size(), '\x55');
    for (std::size_t c = 0; c < dirs.size(); ++c)
        image = placeAt(image, 600 * c + 451, std::string(1, static_cast<char>(dirs[c].size())) + dirs[c]);
    return image;
}

TEST(ReadConferenceDir, ReadsTheRecordOfTheConference) {
    TempDir dir;
    const std::string image = confdesc({"C:\\BBS\\MAIN\\", "C:\\BBS\\CONF1\\", "C:\\BBS\\CONF2\\"});
    struct Case {
        const char* what;
        std::string bytes;
        std::int16_t conference;
        std::string expected;
    };
    // The image is 1800 bytes, so conference 3, at offset 2251, lies behind it and gives an empty
    // directory, not a failure. The last case keeps 1658 bytes: the length byte at 1651 still says
    // 13, six characters follow it, and the seven lost ones read as NUL. Its s suffix keeps those
    // NULs in the expected string.
    const std::vector<Case> cases = {
        {"conference 0", image, 0, "C:\\BBS\\MAIN\\"},
        {"conference 2", image, 2, "C:\\BBS\\CONF2\\"},
        {"behind the end", image, 3, ""},
        {"far behind the end", image, 32767, ""},
        {"only the first 451 bytes", image.substr(0, 451), 0, ""},
        {"cut inside the characters", image.substr(0, 600 * 2 + 452 + 6), 2, "C:\\BBS\0\0\0\0\0\0\0"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The directory is shared by the cases, so the shortened images rely on this write
        // replacing the longer file before them.
        dir.write("CONFDESC.DAT", c.bytes);
        EXPECT_EQ(readConference(platform::nativeOs(), dirText(dir), c.conference).decode(), c.expected);
    }
}

TEST(ReadConferenceDir, StopsAsItsTableSays) {
    TempDir withFile;
    withFile.write("CONFDESC.DAT", confdesc({"C:\\MAIN\\"}));
    TempDir empty;
    struct Case {
        const char* what;
        const TempDir& dir;
        std::int16_t conference;
        Ending kind;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"missing", empty, 0, Ending::openFailure, "cannot open"},
        // The missing file is reported, not the bad number.
        {"missing, negative number", empty, -1, Ending::openFailure, "cannot open"},
        {"negative number", withFile, -1, Ending::silent, "negative conference number -1"},
        {"most negative number", withFile, -32768, Ending::silent, "negative conference number -32768"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectStop(failureOf([&] { readConference(platform::nativeOs(), dirText(c.dir), c.conference); }), c.kind,
                   "Unable to open CONFDESC.DAT", {dirText(c.dir) + "CONFDESC.DAT", c.reason});
    }
}

}  // namespace
}  // namespace kestrin::testing
