/*
 * Buffers standard output in pending_ and follows the cursor in column_ to break lines between
 * texts; printed text reaches the system only through flush, which diagnostic also calls.
 */
#include "text/console.hpp"

namespace kestrin {

void Console::emit(std::string_view bytes) { pending_.append(bytes); }

void Console::flush() {
    if (pending_.empty()) return;
    auto written = os_.writeStd(platform::StdStream::output, pending_);
    // The first error is kept; later ones do not replace it.
    if (!written.ok() && !outputError_) outputError_ = written.error;
    pending_.clear();
}

void Console::print(std::string_view text) {
    // A text longer than a line is not split and leaves column_ beyond kColumns; the test keeps
    // the unsigned subtraction from wrapping.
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
    // Puts earlier output ahead of the diagnostic.
    flush();
    std::string bytes(line);
    bytes.push_back('\n');
    os_.writeStd(platform::StdStream::error, bytes);
}

}  // namespace kestrin
