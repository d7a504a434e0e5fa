// ALLUSERS.DAT: the caller's user record and its mail-door settings.
#pragma once

#include <cstdint>
#include <span>

#include "platform/os.hpp"
#include "text/text.hpp"

namespace kestrin {

inline constexpr std::size_t kUserRecordFixedPart = 870;

struct UserSettings {
    Text lastUseDate = Text(2, '\0');  // two bytes, a day number low byte first
    std::int32_t lastUseTime = 0;      // seconds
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

UserSettings readUserRecord(platform::Os& os, const Text& userFileDir,
                            std::int32_t userRecordNumber, std::int16_t conferenceSlots);

}  // namespace kestrin
