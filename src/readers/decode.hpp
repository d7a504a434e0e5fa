// Field decoding shared by the binary readers: little-endian integers taken
// byte by byte (never by casting structs) and length-prefixed texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "text/text.hpp"

namespace kestrin {

inline std::int16_t int16At(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)));
}
inline std::uint16_t uint16At(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::int32_t int32At(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                                     (static_cast<std::uint32_t>(b[at + 2]) << 16) |
                                     (static_cast<std::uint32_t>(b[at + 3]) << 24));
}

// A length byte followed by `characters.size()` characters: the first
// min(length, size) of them.
inline std::string lengthPrefixedText(std::uint8_t length, std::span<const std::uint8_t> characters) {
    const std::size_t n = length < characters.size() ? length : characters.size();
    return std::string(reinterpret_cast<const char*>(characters.data()), n);
}

}  // namespace kestrin
