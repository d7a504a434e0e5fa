/*
 * Finds one user's record in a file of equally long records and extracts the settings from its
 * fixed part. The record length depends on the conference slot count, so a different count moves
 * the start of every record except number 0. loadUserRecord works out the offset, reads and
 * closes; decodeUserRecord then needs only the bytes.
 */
#include "readers/user_record.hpp"

#include <array>
#include <string>

#include "failure/failure.hpp"
#include "readers/decode.hpp"

namespace kestrin {
std::int64_t userRecordLength(std::int16_t conferenceSlots) {
    return static_cast<std::int64_t>(kUserRecordFixedPart) + 4 * std::int64_t{conferenceSlots};
}

// Records count from 0: with 10 slots a record takes 870 + 40 = 910 bytes, so number 3 starts at
// 2730.
std::int64_t userRecordOffset(std::int32_t userRecordNumber, std::int16_t conferenceSlots) {
    if (conferenceSlots < 0)
        throw Failure(FailureKind::illegalFunctionCall, "conference slot count " + std::to_string(conferenceSlots) +
                                                            " read from MAKEWILD.DAT is negative");
    // Wide enough that no record number and slot count can wrap.
    return std::int64_t{userRecordNumber} * userRecordLength(conferenceSlots);
}

UserSettings decodeUserRecord(std::span<const std::uint8_t, kUserRecordFixedPart> record) {
    const auto character = [&](std::size_t at) { return static_cast<char>(record[at]); };
    UserSettings user;
    // The braces make a string of exactly these two bytes, zero bytes included.
    user.lastUseDate = std::string{character(kLastUseDateOffset), character(kLastUseDateOffset + 1)};
    user.lastUseTime = int32At(record, kLastUseTimeOffset);
    user.optionFlags = uint16At(record, kOptionFlagsOffset);
    user.packerKey = character(kPackerKeyOffset);
    user.protocolCode = character(kProtocolCodeOffset);
    user.maxConf = int16At(record, kMaxConfOffset);
    user.maxDown = int16At(record, kMaxDownOffset);
    user.maxAtt = int16At(record, kMaxAttOffset);
    return user;
}

UserRecordRead loadUserRecord(BinaryFile& file, std::int32_t userRecordNumber, std::int16_t conferenceSlots) {
    // The offset comes first, so when both numbers are negative the slot count is the one
    // reported.
    UserRecordRead read{file.where(), userRecordOffset(userRecordNumber, conferenceSlots)};
    if (userRecordNumber < 0)
        throw Failure(FailureKind::illegalFunctionCall,
                      "negative user record number " + std::to_string(userRecordNumber));
    file.readAt(read.offset, read.record);
    file.close();
    return read;
}

}  // namespace kestrin
