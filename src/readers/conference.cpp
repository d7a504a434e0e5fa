#include "readers/conference.hpp"

#include <array>

#include "names/names.hpp"
#include "io/binary_file.hpp"
#include "readers/decode.hpp"
#include "failure/stops.hpp"

namespace kestrin {

std::int64_t conferenceDirOffset(std::int16_t conferenceNumber) {
    return kConferenceRecordSize * conferenceNumber + kConferenceDirOffset;
}

Text decodeConferenceDir(std::span<const std::uint8_t, 1 + kConferenceDirCharacters> field) {
    return lengthPrefixedText(field[0], field.subspan<1>());
}

Text readConferenceDir(platform::Os& os, const Text& configDir, std::int16_t conferenceNumber) {
    const FileRef where = names::fileIn(configDir, "CONFDESC.DAT");
    underOpenFailureStop({"Unable to open CONFDESC.DAT"}, where, [&] { existenceTest(os, where); });
    std::array<std::uint8_t, 1 + kConferenceDirCharacters> field{};
    underSilentStop(where, [&] {
        BinaryFile file(os, where);
        if (conferenceNumber < 0)
            throw Failure(FailureKind::illegalFunctionCall,
                          "negative conference number " + std::to_string(conferenceNumber));
        file.readAt(conferenceDirOffset(conferenceNumber), field);
        file.close();
    });
    return decodeConferenceDir(field);
}

}  // namespace kestrin
