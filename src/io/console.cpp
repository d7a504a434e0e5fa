/*
 * Collects standard output in a fixed buffer and tracks the column, so that a text too long for
 * the rest of the line starts on a new one. Printed text goes through emit, which flushes when the
 * buffer is full; the remainder waits for flush. Diagnostics bypass the buffer and go to standard
 * error.
 */
#include "io/console.hpp"

#include <algorithm>
#include <cstring>

#include "platform/line_end.hpp"

namespace kestrin {

void Console::emit(std::string_view bytes) {
    while (!bytes.empty()) {
        if (used_ == pending_.size()) flush();
        const std::size_t n = std::min(bytes.size(), pending_.size() - used_);
        std::memcpy(pending_.data() + used_, bytes.data(), n);
        used_ += n;
        bytes.remove_prefix(n);
    }
}

void Console::flush() {
    if (used_ == 0) return;
    auto written = os_.writeStd(platform::StdStream::output, std::string_view(pending_.data(), used_));
    // Emptied even when the write failed: those bytes are dropped, and emit has room to go on.
    used_ = 0;
    if (!written.ok() && !outputError_) outputError_ = std::move(written.error);
}

void Console::print(std::string_view text) {
    // A text longer than a line leaves the column past kColumns, where the subtraction would wrap
    // around. With 10 columns left, 10 bytes stay and 11 move to the next line.
    const std::size_t left = column_ >= kColumns ? 0 : kColumns - column_;
    if (column_ > 0 && text.size() > left) {
        emit("\r\n");
        column_ = 0;
    }
    emit(text);
    column_ += text.size();
}

void Console::printLine(std::string_view text) {
    print(text);
    emit("\r\n");
    column_ = 0;
}

void Console::printMessage(const std::vector<std::string>& texts) {
    for (const auto& text : texts) print(text);
    printLine({});
}

void Console::diagnostic(std::string_view line) {
    // Pending output goes first, so that the two keep their order on a shared terminal.
    flush();
    // One write where the line fits, without allocating.
    const std::string_view end = platform::lineEnd();
    std::array<char, 1024> bytes;
    if (line.size() + end.size() <= bytes.size()) {
        std::memcpy(bytes.data(), line.data(), line.size());
        std::memcpy(bytes.data() + line.size(), end.data(), end.size());
        os_.writeStd(platform::StdStream::error, std::string_view(bytes.data(), line.size() + end.size()));
    } else {
        os_.writeStd(platform::StdStream::error, line);
        os_.writeStd(platform::StdStream::error, end);
    }
}

}  // namespace kestrin
