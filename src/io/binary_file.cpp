/*
 * Opens one host file in the constructor, then serves reads by position through the handle it
 * holds until close or the destructor gives it up. The reference in where_ gains the host path
 * once the open succeeds, so later failures name the file that was opened. A close error reaches
 * the caller only through close, as the destructor drops it.
 */
#include "io/binary_file.hpp"

#include <algorithm>

#include "io/os_failure.hpp"

namespace kestrin {

BinaryFile::BinaryFile(platform::Os& os, FileRef where) : os_(os), where_(std::move(where)) {
    auto opened = os_.openShared(where_.path);
    if (!opened.ok()) throw openFailure(opened, where_, "cannot open");
    handle_ = opened.value;
    where_.hostPath = std::move(opened.hostPath);
    where_.device = opened.device;
    where_.fileNumber = opened.fileNumber;
}

BinaryFile::~BinaryFile() {
    if (handle_ != platform::kNoHandle) os_.close(handle_);
}

std::size_t BinaryFile::readAt(std::int64_t offset, std::span<std::uint8_t> destination) {
    if (offset < 0)
        throw Failure(FailureKind::illegalFunctionCall, where_,
                      "offset " + std::to_string(offset) + " lies before the start of the file");
    // Nothing of an earlier read may survive, whatever the file delivers.
    std::fill(destination.begin(), destination.end(), std::uint8_t{0});
    // A read may deliver less than asked: for 10 bytes at offset 100, a first read of 6 is
    // followed by one for 4 at 106.
    std::size_t done = 0;
    while (done < destination.size()) {
        auto got = os_.readAt(handle_, destination.data() + done, destination.size() - done,
                              offset + static_cast<std::int64_t>(done));
        if (!got.ok()) throw osFailure(got.error, where_, "cannot read");
        if (got.value == 0) break;  // the end of the file: the rest stays zero
        done += got.value;
    }
    return done;
}

void BinaryFile::close() {
    if (handle_ == platform::kNoHandle) return;
    auto error = os_.close(handle_);
    // Cleared before the throw, so that the destructor does not close the handle a second time.
    handle_ = platform::kNoHandle;
    if (error) throw osFailure(error, where_, "cannot close");
}

}  // namespace kestrin
