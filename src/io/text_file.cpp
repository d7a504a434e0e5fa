#include "io/text_file.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "io/os_failure.hpp"

namespace kestrin {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kNul = '\0';
constexpr char kCtrlZ = '\x1a';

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

enum class BlockKind { mixed, clean, crLf };

BlockKind classify(const char* block, std::size_t size) {
    if (size == 0 || block[0] == kLf) return BlockKind::mixed;
    if (std::memchr(block, kNul, size) || std::memchr(block, kCtrlZ, size)) return BlockKind::mixed;
    // Branch-free so that the compiler can vectorise them. A CR as the last
    // byte is left to the next block.
    unsigned char unpaired = 0;
    for (std::size_t i = 1; i < size; ++i)
        unpaired |= static_cast<unsigned char>((block[i] == kLf) ^ (block[i - 1] == kCr));
    if (unpaired == 0) return BlockKind::crLf;
    unsigned char strayLineFeed = 0;
    for (std::size_t i = 1; i < size; ++i)
        strayLineFeed |= static_cast<unsigned char>((block[i] == kLf) & (block[i - 1] != kCr));
    return strayLineFeed == 0 ? BlockKind::clean : BlockKind::mixed;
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
    if (filled_ == 0) physicalEnd_ = true;
    const BlockKind kind = lineEnds_ == LineEnds::dos ? classify(buffer_.get(), filled_) : BlockKind::mixed;
    blockClean_ = kind != BlockKind::mixed;
    blockCrLf_ = kind == BlockKind::crLf;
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
    if (blockClean_) {
        const char* start = buffer_.get() + position_;
        const char* end = buffer_.get() + filled_;
        const char* cr = static_cast<const char*>(std::memchr(start, kCr, static_cast<std::size_t>(end - start)));
        // A CR as the block's last byte needs the next block for its LF.
        if (cr != nullptr && cr + 1 != end) {
            const std::string_view line(start, static_cast<std::size_t>(cr - start));
            if (line.size() >= kTextLimit) lineTooLong(where_);
            position_ = static_cast<std::size_t>(cr + 1 - buffer_.get());
            if (buffer_[position_] == kLf) ++position_;
            return line;
        }
    }
    line_.clear();
    bool afterLineFeed = false;  // the previous byte was a line feed inside the line
    for (;;) {
        if (position_ == filled_ && !fill()) break;
        const char* start = buffer_.get() + position_;
        const char* end = buffer_.get() + filled_;
        const char* stop = start;
        while (stop != end && !kSpecial.table[static_cast<unsigned char>(*stop)]) ++stop;
        if (stop != start) {
            if (line_.size() + static_cast<std::size_t>(stop - start) >= kTextLimit) lineTooLong(where_);
            line_.append(start, stop);
            afterLineFeed = false;
        }
        position_ = static_cast<std::size_t>(stop - buffer_.get());
        if (stop == end) continue;

        const char c = *stop;
        if (c == kCtrlZ) {
            dataEnded_ = true;
            break;
        }
        ++position_;
        if (c == kNul) {
            afterLineFeed = false;
            continue;
        }
        const bool ordinary = lineEnds_ == LineEnds::dos && (c == kLf || afterLineFeed);
        if (ordinary) {
            if (line_.size() + 1 >= kTextLimit) lineTooLong(where_);
            line_.push_back(c);
            afterLineFeed = c == kLf;
            continue;
        }
        // A line end (under the master-file rule only a CR gets here); its
        // partner byte, LF after CR or CR after LF, belongs to it.
        const char partner = c == kCr ? kLf : kCr;
        if ((position_ != filled_ || fill()) && buffer_[position_] == partner) ++position_;
        break;
    }
    return line_;
}

std::string_view TextInput::readWholeLines(std::size_t limit) {
    if (!blockCrLf_ || dataEnded_ || position_ == filled_) return {};
    // Never more than a text can hold, so no line too long to read slips through.
    const std::string_view window(buffer_.get() + position_, std::min({limit, kTextLimit, filled_ - position_}));
    const std::size_t lastLineFeed = window.rfind(kLf);
    if (lastLineFeed == std::string_view::npos) return {};
    position_ += lastLineFeed + 1;
    return window.substr(0, lastLineFeed + 1);
}

void TextInput::close() {
    if (handle_ == platform::kNoHandle) return;
    auto error = os_.close(handle_);
    handle_ = platform::kNoHandle;
    if (error) fail(error, "cannot close");
}

TextOutput::TextOutput(platform::Os& os, FileRef where) : os_(os), where_(std::move(where)) {
    // The buffer comes first, so that running out of memory leaves no handle open.
    buffer_ = std::make_unique_for_overwrite<char[]>(kIoBufferSize + kSpare);
    auto created = os_.createOrEmpty(where_.path);
    if (!created.ok()) throw openFailure(created, where_, "cannot create");
    handle_ = created.value;
    where_.hostPath = std::move(created.hostPath);
}

TextOutput::~TextOutput() {
    if (handle_ != platform::kNoHandle) os_.close(handle_);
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
    used_ = 0;  // a block whose write failed is lost, as on the original
    auto written = os_.write(handle_, buffer_.get(), size);
    if (!written.ok()) throw osFailure(written.error, where_, "cannot write");
}

void TextOutput::writeLine(std::string_view text) {
    write(text);
    endLine();
}

void TextOutput::close() {
    if (handle_ == platform::kNoHandle) return;
    try {
        flush();
    } catch (...) {
        os_.close(handle_);
        handle_ = platform::kNoHandle;
        throw;
    }
    auto error = os_.close(handle_);
    handle_ = platform::kNoHandle;
    if (error) throw osFailure(error, where_, "cannot close");
}

}  // namespace kestrin
