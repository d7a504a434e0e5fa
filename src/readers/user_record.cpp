#include "readers/user_record.hpp"

#include <array>
#include <string>

#include "names/names.hpp"
#include "io/binary_file.hpp"
#include "readers/decode.hpp"
#include "failure/failure.hpp"
#include "failure/stops.hpp"

namespace kestrin {
namespace {

constexpr std::size_t kProtocolCode = 411;
constexpr std::size_t kLastUseDate = 855;
constexpr std::size_t kLastUseTime = 857;
constexpr std::size_t kOptionFlags = 861;
constexpr std::size_t kPackerKey = 863;
constexpr std::size_t kMaxConf = 864;
constexpr std::size_t kMaxDown = 866;
constexpr std::size_t kMaxAtt = 868;

}  // namespace

std::int64_t userRecordOffset(std::int32_t userRecordNumber, std::int16_t conferenceSlots) {
    if (conferenceSlots < 0)
        throw Failure(FailureKind::illegalFunctionCall, "conference slot count " + std::to_string(conferenceSlots) +
                                                            " read from MAKEWILD.DAT is negative");
    // Wide enough that no record number and slot count can wrap.
    const std::int64_t length = static_cast<std::int64_t>(kUserRecordFixedPart) + 4 * std::int64_t{conferenceSlots};
    return std::int64_t{userRecordNumber} * length;
}

UserSettings decodeUserRecord(std::span<const std::uint8_t, kUserRecordFixedPart> record) {
    const auto character = [&](std::size_t at) { return static_cast<char>(record[at]); };
    UserSettings user;
    user.lastUseDate = Text{character(kLastUseDate), character(kLastUseDate + 1)};
    user.lastUseTime = int32At(record, kLastUseTime);
    user.optionFlags = uint16At(record, kOptionFlags);
    user.packerKey = character(kPackerKey);
    user.protocolCode = character(kProtocolCode);
    user.maxConf = int16At(record, kMaxConf);
    user.maxDown = int16At(record, kMaxDown);
    user.maxAtt = int16At(record, kMaxAtt);
    return user;
}

UserSettings readUserRecord(platform::Os& os, const Text& userFileDir, std::int32_t userRecordNumber,
                            std::int16_t conferenceSlots) {
    const FileRef where = names::fileIn(userFileDir, "ALLUSERS.DAT");
    underOpenFailureStop({"Unable to open ALLUSERS.DAT"}, where, [&] { existenceTest(os, where); });
    std::array<std::uint8_t, kUserRecordFixedPart> record{};
    underSilentStop(where, [&] {
        BinaryFile file(os, where);
        const std::int64_t start = userRecordOffset(userRecordNumber, conferenceSlots);
        if (userRecordNumber < 0)
            throw Failure(FailureKind::illegalFunctionCall,
                          "negative user record number " + std::to_string(userRecordNumber));
        file.readAt(start, record);
        file.close();
    });
    return decodeUserRecord(record);
}

}  // namespace kestrin
