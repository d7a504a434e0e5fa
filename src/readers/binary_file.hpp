// Shared access to the host's binary files: existence test, read-only open
// with others free to read and write, positioned reads with zero fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/os.hpp"
#include "text/failure.hpp"
#include "text/text.hpp"

namespace kestrin {

// Opens the file as a text input and closes it at once; Failure when it
// cannot be opened.
void existenceTest(platform::Os& os, const FileRef& where);

class BinaryFile {
public:
    BinaryFile(platform::Os& os, FileRef where);  // Failure when it cannot be opened
    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // Fills `destination` from `offset`; bytes past the end of the file are
    // zero. Failure for an offset below 0 or a failed move or read.
    void readAt(std::int64_t offset, std::span<std::uint8_t> destination);
    void close();

private:
    platform::Os& os_;
    FileRef where_;
    platform::Handle handle_ = platform::kNoHandle;
};

// Little-endian fields, decoded byte by byte.
inline std::int16_t int16At(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)));
}
inline std::uint16_t uint16At(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::int32_t int32At(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) |
                                     (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                                     (static_cast<std::uint32_t>(b[at + 2]) << 16) |
                                     (static_cast<std::uint32_t>(b[at + 3]) << 24));
}

// A length byte followed by `characters.size()` characters: the first
// min(length, size) of them.
Text lengthPrefixedText(std::uint8_t length, std::span<const std::uint8_t> characters);

// A directory text joined to a file name, exactly as formed: nothing is
// inserted, removed or translated. The one place where names are formed.
std::string joinPath(std::string_view directory, std::string_view fileName);

}  // namespace kestrin
