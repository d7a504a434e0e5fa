#include "io/text_file.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "io/os_failure.hpp"

namespace kestrin {
namespace {

struct SpecialBytes {
    bool table[256] = {};
    constexpr SpecialBytes() {
        table[static_cast<unsigned char>(kCr)] = true;
        table[static_cast<unsigned char>(kLf)] = true;
        table[static_cast<unsigned char>(kNul)] = true;
        table[static_cast<unsigned char>(kCtrlZ)] = true;
    }
};
constexpr SpecialBytes kSpecial;

// The first CR, LF, NUL or Ctrl-Z in [from, end), or end. All four are
// control bytes (below 0x20), for which eight bytes are tested at a time.
const char* nextSpecial(const char* from, const char* end) {
    static_assert(std::endian::native == std::endian::little);  // the first byte is a word's lowest
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    while (end - from >= 8) {
        std::uint64_t word;
        std::memcpy(&word, from, 8);
        // The lowest byte flagged is exactly the first below 0x20 (higher ones may be flagged wrongly).
        const std::uint64_t controls = (word - 0x20 * kOnes) & ~word & 0x80 * kOnes;
        if (controls == 0) {
            from += 8;
            continue;
        }
        from += std::countr_zero(controls) / 8;
        if (kSpecial.table[static_cast<unsigned char>(*from)]) return from;
        ++from;  // a tab, an escape and the like
    }
    while (from != end && !kSpecial.table[static_cast<unsigned char>(*from)]) ++from;
    return from;
}

[[noreturn]] void lineTooLong(const FileRef& where) {
    throw Failure(FailureKind::illegalFunctionCall, where, "line of 32767 characters or more");
}

}  // namespace

TextInput::TextInput(platform::Os& os, FileRef where, LineEnds lineEnds)
    : os_(os), where_(std::move(where)), lineEnds_(lineEnds) {
    if (auto opened = open(); !opened.ok()) throw openFailure(opened, where_, "cannot open");
}

TextInput::TextInput(platform::Os& os, FileRef where, LineEnds lineEnds, IfPresent) noexcept
    : os_(os), where_(std::move(where)), lineEnds_(lineEnds) {
    try {
        open();
    } catch (const std::bad_alloc&) {
    }
}

// The buffer comes first, so that running out of memory leaves no handle open.
platform::Opened TextInput::open() {
    buffer_ = std::make_unique_for_overwrite<char[]>(kIoBufferSize);
    auto opened = os_.openShared(where_.path);
    if (opened.ok()) {
        handle_ = opened.value;
        where_.hostPath = opened.hostPath;
        where_.device = opened.device;
        where_.fileNumber = opened.fileNumber;
    }
    return opened;
}

TextInput::~TextInput() {
    if (handle_ != platform::kNoHandle) os_.close(handle_);
}

void TextInput::fail(const platform::OsError& error, std::string_view doing) const {
    throw osFailure(error, where_, doing);
}

bool TextInput::fill() {
    if (physicalEnd_) return false;
    auto got = os_.read(handle_, buffer_.get(), kIoBufferSize);
    if (!got.ok()) fail(got.error, "cannot read");
    position_ = 0;
    filled_ = got.value;
    delivered_ += filled_;
    // A pseudo-file or device behind a regular file's name may never end.
    if (delivered_ > kLongestTextInput)
        throw Failure(FailureKind::pathFileAccess, where_,
                      "cannot read: delivers more than 256 MiB, more than any real text file holds");
    if (filled_ == 0) physicalEnd_ = true;
    return filled_ != 0;
}

bool TextInput::atEnd() {
    if (dataEnded_) return true;
    if (position_ == filled_ && !fill()) return true;
    if (buffer_[position_] == kCtrlZ) dataEnded_ = true;
    return dataEnded_;
}

std::string_view TextInput::readLine() {
    if (atEnd()) throw Failure(FailureKind::pathFileAccess, where_, "no line left to read");
    // The line is handed out in place while its bytes stand together in the
    // block, and assembled in line_ once a NUL is dropped or the block ends
    // inside it.
    line_.clear();
    bool assembled = false;
    std::size_t from = position_;  // the line's bytes from here on are not in line_ yet
    auto assemble = [&](std::size_t upTo) {
        line_.append(buffer_.get() + from, upTo - from);
        assembled = true;
        from = upTo;
    };
    auto line = [&](std::size_t upTo) {
        if (!assembled) return std::string_view(buffer_.get() + from, upTo - from);
        assemble(upTo);
        return std::string_view(line_);
    };
    std::size_t length = 0;
    bool afterLineFeed = false;  // the previous byte was a line feed inside the line
    for (;;) {
        if (position_ == filled_) {
            assemble(position_);
            if (!fill()) return line_;
            from = 0;
        }
        const char* start = buffer_.get() + position_;
        const char* end = buffer_.get() + filled_;
        const char* stop = nextSpecial(start, end);
        if (stop != start) {
            length += static_cast<std::size_t>(stop - start);
            if (length >= kTextLimit) lineTooLong(where_);
            afterLineFeed = false;
        }
        position_ = static_cast<std::size_t>(stop - buffer_.get());
        if (stop == end) continue;

        const char c = *stop;
        if (c == kCtrlZ) {
            dataEnded_ = true;
            return line(position_);
        }
        if (c == kNul) {
            assemble(position_);
            from = ++position_;
            afterLineFeed = false;
            continue;
        }
        if (lineEnds_ == LineEnds::dos && (c == kLf || afterLineFeed)) {
            if (++length >= kTextLimit) lineTooLong(where_);
            ++position_;
            afterLineFeed = c == kLf;
            continue;
        }
        // A line end (under the master-file rule only a CR gets here); its
        // partner byte, LF after CR or CR after LF, belongs to it.
        const char partner = c == kCr ? kLf : kCr;
        const std::size_t lineEnd = position_++;
        if (position_ != filled_) {
            if (buffer_[position_] == partner) ++position_;
            return line(lineEnd);
        }
        assemble(lineEnd);  // the next block replaces this one
        if (fill() && buffer_[position_] == partner) ++position_;
        return line_;
    }
}

void TextInput::close() {
    if (handle_ == platform::kNoHandle) return;
    auto error = os_.close(handle_);
    handle_ = platform::kNoHandle;
    if (error) fail(error, "cannot close");
}

bool TextInput::isFileAt(const std::string& hostPath) const {
    const auto same = os_.sameFile(handle_, hostPath);
    if (!same.ok()) fail(same.error, "cannot compare with " + hostPath);
    return same.value;
}

TextOutput::TextOutput(platform::Os& os, FileRef where, std::span<const FileRef* const> inputs)
    : where_(std::move(where)) {
    // The buffer comes first, so that running out of memory leaves no handle open.
    buffer_ = std::make_unique_for_overwrite<char[]>(kIoBufferSize);
    auto created = os.createOutput(where_.path, inputs);
    where_.hostPath = std::move(created.hostPath);
    if (!created.ok()) {
        platform::Opened failed{platform::kNoHandle, std::move(created.error), where_.hostPath};
        throw openFailure(failed, where_, "cannot create");
    }
    file_ = std::move(created.file);
}

void TextOutput::writeSlow(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kIoBufferSize - used_);
        std::memcpy(buffer_.get() + used_, bytes.data(), n);
        used_ += n;
        bytes.remove_prefix(n);
        if (used_ == kIoBufferSize) flush();
    }
}

void TextOutput::flush() {
    if (used_ == 0) return;
    const std::size_t size = used_;
    used_ = 0;  // a block whose write failed is dropped, never written twice
    auto written = file_->write(buffer_.get(), size);
    if (!written.ok()) throw osFailure(written.error, where_, "cannot write");
}

void TextOutput::close() {
    if (committed_ || !file_) return;
    flush();
    if (auto error = file_->commit()) throw osFailure(error, where_, "cannot put in place");
    committed_ = true;
}

void TextOutput::leaveEmpty() {
    if (committed_ || !file_) return;
    used_ = 0;
    if (auto error = file_->commitEmpty()) throw osFailure(error, where_, "cannot leave empty");
    committed_ = true;
}

}  // namespace kestrin
