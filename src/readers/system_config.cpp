#include "readers/system_config.hpp"

#include <array>

#include "names/names.hpp"
#include "io/binary_file.hpp"
#include "readers/decode.hpp"
#include "failure/stops.hpp"

namespace kestrin {

SystemConfig decodeSystemConfig(std::span<const std::uint8_t, 2> slots,
                                std::span<const std::uint8_t, 1 + kDateFormatCharacters> format) {
    SystemConfig config;
    config.conferenceSlots = int16At(slots, 0);
    config.dateFormat = lengthPrefixedText(format[0], format.subspan<1>());
    return config;
}

SystemConfig readSystemConfig(platform::Os& os, const Text& configDir) {
    const FileRef where = names::fileIn(configDir, "MAKEWILD.DAT");
    underOpenFailureStop({"Unable to open MAKEWILD.DAT"}, where, [&] { existenceTest(os, where); });
    std::array<std::uint8_t, 2> slots{};
    std::array<std::uint8_t, 1 + kDateFormatCharacters> format{};
    underSilentStop(where, [&] {
        BinaryFile file(os, where);
        file.readAt(kConferenceSlotsOffset, slots);
        file.readAt(kDateFormatOffset, std::span(format).first<1>());
        file.readAt(kDateFormatOffset + 1, std::span(format).subspan<1>());
        file.close();
    });
    return decodeSystemConfig(slots, format);
}

}  // namespace kestrin
