// Shared access to the host's binary files: read-only open
// with others free to read and write, positioned reads with zero fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "failure/failure.hpp"
#include "platform/os.hpp"
#include "text/text.hpp"

namespace kestrin {

// One opened binary host file, closed when the object goes if close() was
// not called.
class BinaryFile {
public:
    BinaryFile(platform::Os& os, FileRef where);  // Failure when it cannot be opened
    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // Fills `destination` from `offset`, bytes past the end of the file as
    // zero, and returns how many came from the file; Failure for a negative
    // offset or a failed read.
    std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> destination);
    // Failure when the close fails.
    void close();
    const FileRef& where() const { return where_; }  // with the host path it was opened at

private:
    platform::Os& os_;
    FileRef where_;
    platform::Handle handle_ = platform::kNoHandle;
};

}  // namespace kestrin
