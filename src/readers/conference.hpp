// CONFDESC.DAT: one 600-byte record per conference; the conference directory.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "failure/failure.hpp"
#include "io/binary_file.hpp"
#include "text/text.hpp"

namespace kestrin {

inline constexpr std::string_view kConferenceFileName = "CONFDESC.DAT";

inline constexpr std::int64_t kConferenceRecordSize = 600;
inline constexpr std::int64_t kConferenceDirOffset = 451;  // length byte, then 67 characters
inline constexpr std::size_t kConferenceDirCharacters = 67;

// Byte offset of the directory field of a conference (negative for a negative number).
std::int64_t conferenceDirOffset(std::int16_t conferenceNumber);
// The length byte's worth of the 67 characters (all of them when it says more).
std::string decodeConferenceDir(std::span<const std::uint8_t, 1 + kConferenceDirCharacters> field);

// The directory field of one conference; past the end of the file it is zero.
struct ConferenceRead {
    FileRef file;
    std::int64_t offset = 0;
    std::array<std::uint8_t, 1 + kConferenceDirCharacters> field{};
    std::string decode() const { return decodeConferenceDir(field); }
};

// Reads the field and closes the file. Failure for a negative conference
// number, a failed move, read or close.
ConferenceRead loadConference(BinaryFile& file, std::int16_t conferenceNumber);

}  // namespace kestrin
