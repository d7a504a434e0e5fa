// --view on POSIX: terminals here take UTF-8, so the bytes are converted;
// nothing of the terminal's state is changed.
#include "cp437_text.hpp"
#include "shown.hpp"

namespace kestrin::inspect {

namespace {

class Utf8Terminal final : public Display {
public:
    Utf8Terminal(Writer out, bool terminal) : out_(std::move(out)), terminal_(terminal) {}
    void write(std::string_view bytes) override { out_(text_.convert(bytes)); }
    void finish() override {
        // A bulletin that leaves a colour set would colour the shell's prompt.
        out_(text_.finish() + (terminal_ ? "\x1b[0m" : ""));
    }

private:
    Writer out_;
    bool terminal_;
    Cp437Text text_;
};

}  // namespace

std::unique_ptr<Display> terminalDisplay(platform::Os& os, Writer out) {
    return std::make_unique<Utf8Terminal>(std::move(out), os.isTerminal(platform::StdStream::output));
}

}  // namespace kestrin::inspect
