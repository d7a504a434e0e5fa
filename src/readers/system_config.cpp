/*
 * Reads two fixed fields of a binary file, closes it, and only then decodes the raw bytes, which
 * are returned beside the result.
 */
#include "readers/system_config.hpp"

#include "readers/decode.hpp"

namespace kestrin {

SystemConfig decodeSystemConfig(std::span<const std::uint8_t, 2> slots,
                                std::span<const std::uint8_t, 1 + kDateFormatCharacters> format) {
    SystemConfig config;
    config.conferenceSlots = int16At(slots, 0);
    // A length byte of 200 still gives 40 characters, the size of the span.
    config.dateFormat = lengthPrefixedText(format[0], format.subspan<1>());
    return config;
}

SystemConfigRead loadSystemConfig(BinaryFile& file) {
    SystemConfigRead read{file.where(), {}, {}, {}};
    file.readAt(kConferenceSlotsOffset, read.slots);
    file.readAt(kDateFormatOffset, std::span(read.format).first<1>());
    file.readAt(kDateFormatOffset + 1, std::span(read.format).subspan<1>());
    file.close();
    read.config = decodeSystemConfig(read.slots, read.format);
    return read;
}

}  // namespace kestrin
