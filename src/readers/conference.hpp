// CONFDESC.DAT: one 600-byte record per conference; the conference directory.
#pragma once

#include <cstdint>
#include <span>

#include "platform/os.hpp"
#include "text/text.hpp"

namespace kestrin {

inline constexpr std::int64_t kConferenceRecordSize = 600;
inline constexpr std::int64_t kConferenceDirOffset = 451;  // length byte, then 67 characters
inline constexpr std::size_t kConferenceDirCharacters = 67;

// Byte offset of the directory field of a conference (negative for a negative number).
std::int64_t conferenceDirOffset(std::int16_t conferenceNumber);
Text decodeConferenceDir(std::span<const std::uint8_t, 1 + kConferenceDirCharacters> field);

Text readConferenceDir(platform::Os& os, const Text& configDir, std::int16_t conferenceNumber);

}  // namespace kestrin
