// --view on Windows: the console shows code page 437 and takes escape
// sequences once told to; both settings are put back afterwards. Output
// that is no console gets the bytes as they are.
#include <windows.h>

#include "shown.hpp"

namespace kestrin::inspect {

namespace {

class Cp437Console final : public Display {
public:
    explicit Cp437Console(Writer out) : out_(std::move(out)) {
        if (console_ == INVALID_HANDLE_VALUE || console_ == nullptr || !GetConsoleMode(console_, &mode_)) return;
        codePage_ = GetConsoleOutputCP();
        SetConsoleOutputCP(437);
        SetConsoleMode(console_, mode_ | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        changed_ = true;
    }
    ~Cp437Console() override {
        if (!changed_) return;
        SetConsoleMode(console_, mode_);
        SetConsoleOutputCP(codePage_);
    }
    Cp437Console(const Cp437Console&) = delete;
    Cp437Console& operator=(const Cp437Console&) = delete;

    void write(std::string_view bytes) override { out_(bytes); }
    void finish() override {
        if (changed_) out_("\x1b[0m");
    }

private:
    Writer out_;
    HANDLE console_ = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode_ = 0;
    UINT codePage_ = 0;
    bool changed_ = false;
};

}  // namespace

std::unique_ptr<Display> terminalDisplay(platform::Os&, Writer out) {
    return std::make_unique<Cp437Console>(std::move(out));
}

}  // namespace kestrin::inspect
