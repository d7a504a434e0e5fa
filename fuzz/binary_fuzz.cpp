// The three binary decoders, the two record offsets, and the field values
// built from what they give: any bytes, any numbers.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "failure/failure.hpp"
#include "formats.hpp"
#include "fuzz_support.hpp"
#include "readers/conference.hpp"
#include "readers/door_config.hpp"
#include "readers/system_config.hpp"
#include "readers/user_record.hpp"
#include "values/field_values.hpp"
#include "values/render.hpp"

namespace {

using namespace kestrin;

// The span points into the string, which must outlive it and hold at least N bytes; its length is
// not checked here.
template <std::size_t N>
std::span<const std::uint8_t, N> bytesOf(const std::string& s) {
    return std::span<const std::uint8_t, N>(reinterpret_cast<const std::uint8_t*>(s.data()), N);
}

unsigned byteAt(const std::string& s, std::size_t at) { return static_cast<unsigned char>(s[at]); }
// Low byte first, then taken as two's complement: FF FF gives -1, 00 80 gives -32768.
std::int32_t signed16(const std::string& s, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(byteAt(s, at) | (byteAt(s, at + 1) << 8)));
}

}  // namespace

// Each decoded result is compared with the same bytes picked out by hand, then carried on: the
// slot count sets the record length, the date format and user settings feed the field values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The checks index these pieces at fixed offsets, so decode must deliver them at full length:
    // userRecord is read up to byte 869.
    const auto c = fuzz::BinaryCase::decode(std::string_view(reinterpret_cast<const char*>(data), size));

    const SystemConfig config = decodeSystemConfig(bytesOf<2>(c.slots), bytesOf<1 + kDateFormatCharacters>(c.format));
    FUZZ_CHECK(config.conferenceSlots == signed16(c.slots, 0));
    // The first byte is a length that may exceed the room behind it, hence the cap: 3 gives 3
    // characters, 200 gives 40.
    FUZZ_CHECK(config.dateFormat == c.format.substr(1, std::min<std::size_t>(byteAt(c.format, 0), 40)));

    const std::string dir = decodeConferenceDir(bytesOf<1 + kConferenceDirCharacters>(c.conferenceDir));
    FUZZ_CHECK(dir == c.conferenceDir.substr(1, std::min<std::size_t>(byteAt(c.conferenceDir, 0), 67)));
    // 600 bytes a record, the field at 451 of it; no number wraps.
    FUZZ_CHECK(conferenceDirOffset(c.conferenceNumber) == static_cast<std::int64_t>(c.conferenceNumber) * 600 + 451);

    const UserSettings user = decodeUserRecord(bytesOf<kUserRecordFixedPart>(c.userRecord));
    FUZZ_CHECK(user.lastUseDate == c.userRecord.substr(855, 2));
    FUZZ_CHECK(user.protocolCode == c.userRecord[411] && user.packerKey == c.userRecord[863]);
    FUZZ_CHECK(user.optionFlags == (byteAt(c.userRecord, 861) | (byteAt(c.userRecord, 862) << 8)));
    FUZZ_CHECK(user.maxConf == signed16(c.userRecord, 864) && user.maxDown == signed16(c.userRecord, 866) &&
               user.maxAtt == signed16(c.userRecord, 868));
    const std::uint32_t time = byteAt(c.userRecord, 857) | (byteAt(c.userRecord, 858) << 8) |
                               (byteAt(c.userRecord, 859) << 16) | (std::uint32_t{byteAt(c.userRecord, 860)} << 24);
    FUZZ_CHECK(user.lastUseTime == static_cast<std::int32_t>(time));

    try {
        const std::int64_t start = userRecordOffset(c.userRecordNumber, config.conferenceSlots);
        FUZZ_CHECK(config.conferenceSlots >= 0);
        // With 2 slots a record takes 878 bytes, so record 3 starts at 2634. The product is formed
        // in 128 bits so that it cannot wrap before the comparison.
        const __int128 expected = static_cast<__int128>(c.userRecordNumber) * (870 + 4 * config.conferenceSlots);
        FUZZ_CHECK(start == expected);
    } catch (const Failure& failure) {
        // Together with the check after the call, this makes a negative slot count the one
        // condition for failure.
        FUZZ_CHECK(config.conferenceSlots < 0);
        FUZZ_CHECK(failure.kind() == FailureKind::illegalFunctionCall);
    }

    // The values for this caller: the packers named from the conference
    // directory bytes, so that any key can find one.
    PackerTable packers;
    // Keys come from bytes 1 onwards, names from byte 7 in steps of 10. Name lengths cycle through
    // 0, 10, 20 and 30, so empty and full-width names both occur.
    for (std::size_t i = 0; i < packers.size(); ++i) {
        packers[i].key = upperCase(c.conferenceDir[1 + i]);
        packers[i].name = fixedField(std::string_view(c.conferenceDir).substr(7 + 10 * i, 10 * (i % 4)), 30);
    }
    const FieldValues values = buildFieldValues(user, config.dateFormat, packers);
    for (const auto& row : kPlaceholderTable) FUZZ_CHECK((values.*row.value).size() == row.width);

    // The renderers on their own, with every format the input can spell.
    (void)formatDate(byteAt(c.userRecord, 855), byteAt(c.userRecord, 856), config.dateFormat);
    // Five characters is a lower bound only; longer results pass.
    FUZZ_CHECK(formatTime(user.lastUseTime).size() >= 5);
    FUZZ_CHECK(formatCount(user.maxConf).size() >= 5);
    FUZZ_CHECK(formatCount(c.userRecordNumber).size() >= 5);
    return 0;
}
