/*
 * Computes where a conference's directory field lies, reads its raw bytes through the caller's
 * file, and leaves decoding for later.
 */
#include "readers/conference.hpp"

#include <string>

#include "readers/decode.hpp"

namespace kestrin {

std::int64_t conferenceDirOffset(std::int16_t conferenceNumber) {
    // Numbering starts at 0: conference 2 gives 600 * 2 + 451 = 1651.
    return kConferenceRecordSize * conferenceNumber + kConferenceDirOffset;
}

std::string decodeConferenceDir(std::span<const std::uint8_t, 1 + kConferenceDirCharacters> field) {
    return lengthPrefixedText(field[0], field.subspan<1>());
}

ConferenceRead loadConference(BinaryFile& file, std::int16_t conferenceNumber) {
    // Number -1 would give offset -149, before the file's start.
    if (conferenceNumber < 0)
        throw Failure(FailureKind::illegalFunctionCall,
                      "negative conference number " + std::to_string(conferenceNumber));
    ConferenceRead read{file.where(), conferenceDirOffset(conferenceNumber)};
    file.readAt(read.offset, read.field);
    file.close();
    return read;
}

}  // namespace kestrin
