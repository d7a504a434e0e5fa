// MAKEWILD.DAT, the BBS's binary system configuration.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "failure/failure.hpp"
#include "io/binary_file.hpp"
#include "text/text.hpp"

namespace kestrin {

inline constexpr std::string_view kSystemConfigName = "MAKEWILD.DAT";

struct SystemConfig {
    std::int16_t conferenceSlots = 0;
    std::string dateFormat;  // up to 40 characters, exactly as stored
};

inline constexpr std::int64_t kConferenceSlotsOffset = 803;
inline constexpr std::int64_t kDateFormatOffset = 811;  // length byte, then 40 characters
inline constexpr std::size_t kDateFormatCharacters = 40;

// slots: the 2 bytes at 803; format: the length byte at 811 and the 40 characters at 812.
SystemConfig decodeSystemConfig(std::span<const std::uint8_t, 2> slots,
                                std::span<const std::uint8_t, 1 + kDateFormatCharacters> format);

// The bytes read, at the offsets above (past the end of the file they are
// zero), and what they decode to.
struct SystemConfigRead {
    FileRef file;
    std::array<std::uint8_t, 2> slots{};
    std::array<std::uint8_t, 1 + kDateFormatCharacters> format{};
    SystemConfig config;
};

// Reads the fields, closes the file and decodes them. Failure on a failed
// move, read or close.
SystemConfigRead loadSystemConfig(BinaryFile& file);

}  // namespace kestrin
