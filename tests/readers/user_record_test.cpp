// ALLUSERS.DAT: the record's offset from its number and the slot count, the
// fields at their offsets, a record cut by the end, and the stops.
#include "readers/user_record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/host_files.hpp"
#include "support/reader_support.hpp"

namespace kestrin::testing {
namespace {

using namespace std::string_literals;

TEST(UserRecordOffset, RecordNumberTimesRecordLength) {
    struct Case {
        std::int32_t record;
        std::int16_t slots;
        std::int64_t expected;
    };
    // A record is 870 bytes plus 4 for each slot, so 16 slots give 934. The largest case
    // multiplies 2147483647 by 131938, which needs 64 bits; the LL keeps the expected value from
    // overflowing as well. A negative record number is simply multiplied here; readUserRecord is
    // what stops on it.
    const std::vector<Case> cases = {
        {0, 16, 0},
        {3, 0, 3 * 870},
        {2, 16, 2 * 934},
        {12, 16, 12 * 934},
        {1, 8191, 870 + 4 * 8191},
        // No wrap-around: the record lies where the numbers say.
        {1, 8192, 870 + 4 * 8192},
        {1, 32767, 870 + 4 * 32767},
        {2147483647, 32767, 2147483647LL * (870 + 4 * 32767)},
        {-1, 16, -934},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.record) + " / " + std::to_string(c.slots));
        EXPECT_EQ(userRecordOffset(c.record, c.slots), c.expected);
    }
}

TEST(UserRecordOffset, NegativeSlotCountsGiveNoRecordLength) {
    // The smallest and largest negative 16-bit values are both tried. ADD_FAILURE is reached only
    // when the call returns, and the reason must match in full, including the number.
    for (std::int16_t slots : {std::int16_t{-1}, std::int16_t{-3}, std::int16_t{-32768}}) {
        try {
            userRecordOffset(5, slots);
            ADD_FAILURE() << "no failure for " << slots;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.reason(),
                      "conference slot count " + std::to_string(slots) + " read from MAKEWILD.DAT is negative");
        }
    }
}

// The fixed part of a record with its fields placed; the rest is filler that
// must not leak into any field.
std::string fixedPart() {
    // The fields from 855 on lie back to back, with widths 2, 4, 2, 1, 2, 2 and 2, and end at 870.
    // An offset that is one off therefore picks up a neighbour's byte or the filler.
    std::string r(kUserRecordFixedPart, '\x55');
    r = placeAt(r, 411, "G");
    r = placeAt(r, 855, "\x18\x84");       // day number 33816
    // The s suffix is needed wherever a zero byte occurs: as a plain literal the text would end at
    // the first zero and the bytes after it would stay filler.
    r = placeAt(r, 857, "\x10\x0e\0\0"s);  // 3600 seconds
    r = placeAt(r, 861, "\x05\x80");
    r = placeAt(r, 863, "Z");
    r = placeAt(r, 864, "\xff\xff");
    r = placeAt(r, 866, "\x00\x80"s);
    // Low byte first again: 0x10, 0x27 is 0x2710, or 10000.
    r = placeAt(r, 868, "\x10\x27");
    return r;
}

// Bytes missing from the end stay zero. More than kUserRecordFixedPart of them would run past the
// array, as the copy checks no bounds.
UserSettings decode(const std::string& bytes) {
    std::array<std::uint8_t, kUserRecordFixedPart> record{};
    std::copy(bytes.begin(), bytes.end(), record.begin());
    return decodeUserRecord(record);
}

TEST(DecodeUserRecord, FieldsAtTheirOffsets) {
    const auto user = decode(fixedPart());
    EXPECT_EQ(user.protocolCode, 'G');
    // The date stays as its two raw bytes and is not turned into a number, unlike the time in the
    // next check.
    EXPECT_EQ(user.lastUseDate, "\x18\x84");
    EXPECT_EQ(user.lastUseTime, 3600);
    // The top bit is set, so this also checks that the flags are unsigned: a signed 16-bit value
    // would be -32763.
    EXPECT_EQ(user.optionFlags, 0x8005);
    EXPECT_EQ(user.packerKey, 'Z');
    EXPECT_EQ(user.maxConf, -1);
    EXPECT_EQ(user.maxDown, -32768);
    EXPECT_EQ(user.maxAtt, 10000);
}

TEST(DecodeUserRecord, ZeroBytesAreCharactersToo) {
    const auto user = decode(std::string(kUserRecordFixedPart, '\0'));
    // A zero date is still two characters long, not an empty string.
    EXPECT_EQ(user.lastUseDate, std::string(2, '\0'));
    EXPECT_EQ(user.protocolCode, '\0');
    EXPECT_EQ(user.packerKey, '\0');
    EXPECT_EQ(user.lastUseTime, 0);
    EXPECT_EQ(user.optionFlags, 0);
    EXPECT_EQ(user.maxConf, 0);
}

// Records of 870 + 4 * slots bytes, record r marked by its protocol code 'a' + r.
std::string allusers(int records, std::int16_t slots) {
    std::string image;
    for (int r = 0; r < records; ++r) {
        // Only the byte at 411 differs between records, so the protocol code tells which record
        // was read. The slot bytes get a filler of their own, and a wrong record length lands on
        // something other than the expected letter.
        std::string record = placeAt(fixedPart(), 411, std::string(1, static_cast<char>('a' + r)));
        image += record + std::string(4 * static_cast<std::size_t>(slots), '\x77');
    }
    return image;
}

TEST(ReadUserRecord, FindsTheRecordByNumberAndSlotCount) {
    struct Case {
        const char* what;
        std::string bytes;
        std::int32_t record;
        std::int16_t slots;
        char protocol;
    };
    // This is 2738 bytes, 64 short of three full records: the slot bytes of the last record are
    // gone but its fixed part is whole.
    const std::string lastWithoutSlots = allusers(3, 16).substr(0, 2 * 934 + 870);
    // Record 3 of 934 bytes starts at 2802, exactly the end of the file, and reads as zeros
    // instead of stopping. The far case starts at 1,000,000 * 33638, beyond what 32 bits hold.
    const std::vector<Case> cases = {
        {"record 0", allusers(3, 16), 0, 16, 'a'},
        {"record 2 of 934 bytes", allusers(3, 16), 2, 16, 'c'},
        {"record 3 of 870 bytes", allusers(4, 0), 3, 0, 'd'},
        {"last record without its slot bytes", lastWithoutSlots, 2, 16, 'c'},
        {"behind the end", allusers(3, 16), 3, 16, '\0'},
        {"far behind the end", allusers(3, 16), 1'000'000, 8192, '\0'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("ALLUSERS.DAT", c.bytes);
        const auto user = readUserRecord(platform::nativeOs(), dirText(dir), c.record, c.slots).decode();
        EXPECT_EQ(user.protocolCode, c.protocol);
        // A zero protocol code marks the cases that lie behind the end, where the other fields
        // must be zero too.
        if (c.protocol != '\0') {
            EXPECT_EQ(user.lastUseTime, 3600);
            EXPECT_EQ(user.maxAtt, 10000);
        } else {
            EXPECT_EQ(user.lastUseDate, std::string(2, '\0'));
            EXPECT_EQ(user.maxAtt, 0);
        }
    }
}

TEST(ReadUserRecord, ARecordCutByTheEndHasZeroBytesForItsTail) {
    TempDir dir;
    // The cut keeps offsets 0 to 865. The field at 864 is still whole, while those at 866 and 868
    // are gone and read as zero.
    dir.write("ALLUSERS.DAT", fixedPart().substr(0, 866));
    const auto user = readUserRecord(platform::nativeOs(), dirText(dir), 0, 16).decode();
    EXPECT_EQ(user.maxConf, -1);
    EXPECT_EQ(user.maxDown, 0);
    EXPECT_EQ(user.maxAtt, 0);
}

TEST(ReadUserRecord, StopsAsItsTableSays) {
    TempDir withFile;
    withFile.write("ALLUSERS.DAT", allusers(2, 16));
    TempDir empty;
    struct Case {
        const char* what;
        // TempDir cannot be copied, so a case holds a reference; both directories are declared
        // before the table and outlive it.
        const TempDir& dir;
        std::int32_t record;
        std::int16_t slots;
        Ending kind;
        std::string reason;
    };
    // The cases fix the order of the checks: the open first, then the slot count, then the record
    // number. With both numbers negative, the reason names the slot count.
    const std::vector<Case> cases = {
        {"missing", empty, 0, 16, Ending::openFailure, "cannot open"},
        // A missing file is reported before anything is made of the numbers.
        {"missing, negative record", empty, -1, 16, Ending::openFailure, "cannot open"},
        {"missing, negative slots", empty, 0, -3, Ending::openFailure, "cannot open"},
        {"negative record", withFile, -1, 16, Ending::silent, "negative user record number -1"},
        {"negative slots", withFile, 0, -3, Ending::silent,
         "conference slot count -3 read from MAKEWILD.DAT is negative"},
        {"negative slots and record", withFile, -1, -3, Ending::silent, "conference slot count -3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The message and path are the same for every case, silent ones included; only the ending
        // and the reason vary.
        expectStop(failureOf([&] { readUserRecord(platform::nativeOs(), dirText(c.dir), c.record, c.slots); }), c.kind,
                   "Unable to open ALLUSERS.DAT", {dirText(c.dir) + "ALLUSERS.DAT", c.reason});
    }
}

}  // namespace
}  // namespace kestrin::testing
