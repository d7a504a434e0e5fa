// MAKEWILD.DAT, the BBS's binary system configuration.
#pragma once

#include <cstdint>
#include <span>

#include "platform/os.hpp"
#include "text/text.hpp"

namespace kestrin {

struct SystemConfig {
    std::int16_t conferenceSlots = 0;
    Text dateFormat;  // up to 40 characters, exactly as stored
};

inline constexpr std::int64_t kConferenceSlotsOffset = 803;
inline constexpr std::int64_t kDateFormatOffset = 811;  // length byte, then 40 characters
inline constexpr std::size_t kDateFormatCharacters = 40;

// slots: the 2 bytes at 803; format: the length byte at 811 and the 40 characters at 812.
SystemConfig decodeSystemConfig(std::span<const std::uint8_t, 2> slots,
                                std::span<const std::uint8_t, 1 + kDateFormatCharacters> format);

SystemConfig readSystemConfig(platform::Os& os, const Text& configDir);

}  // namespace kestrin
