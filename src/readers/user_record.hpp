// ALLUSERS.DAT: the caller's user record and its mail-door settings.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "failure/failure.hpp"
#include "io/binary_file.hpp"
#include "text/text.hpp"

namespace kestrin {

inline constexpr std::string_view kUserFileName = "ALLUSERS.DAT";

// The part of a record before its 4 bytes per conference slot; every field
// read lies in it, at the offsets below.
inline constexpr std::size_t kUserRecordFixedPart = 870;

// The fixed part and four bytes a conference slot, in 64-bit arithmetic.
std::int64_t userRecordLength(std::int16_t conferenceSlots);
inline constexpr std::size_t kProtocolCodeOffset = 411;
inline constexpr std::size_t kLastUseDateOffset = 855;
inline constexpr std::size_t kLastUseTimeOffset = 857;
inline constexpr std::size_t kOptionFlagsOffset = 861;
inline constexpr std::size_t kPackerKeyOffset = 863;
inline constexpr std::size_t kMaxConfOffset = 864;
inline constexpr std::size_t kMaxDownOffset = 866;
inline constexpr std::size_t kMaxAttOffset = 868;

struct UserSettings {
    std::string lastUseDate = std::string(2, '\0');  // two bytes, a day number low byte first
    std::int32_t lastUseTime = 0;                    // seconds
    std::uint16_t optionFlags = 0;
    char packerKey = '\0';
    char protocolCode = '\0';
    std::int32_t maxConf = 0;
    std::int32_t maxDown = 0;
    std::int32_t maxAtt = 0;
};

// Record start in 64-bit arithmetic; Failure for negative conference slots.
std::int64_t userRecordOffset(std::int32_t userRecordNumber, std::int16_t conferenceSlots);
UserSettings decodeUserRecord(std::span<const std::uint8_t, kUserRecordFixedPart> record);

// The record's fixed part; past the end of the file it is zero.
struct UserRecordRead {
    FileRef file;
    std::int64_t offset = 0;  // of the record's start
    std::array<std::uint8_t, kUserRecordFixedPart> record{};
    UserSettings decode() const { return decodeUserRecord(record); }
};

// Reads the record and closes the file. Failure for a negative slot count or
// record number, a failed move, read or close.
UserRecordRead loadUserRecord(BinaryFile& file, std::int32_t userRecordNumber, std::int16_t conferenceSlots);

}  // namespace kestrin
