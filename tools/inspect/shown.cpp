/*
 * Chooses how the expanded bulletin is shown: on a terminal, as HTML, or as bytes passed on
 * unchanged. A null from htmlDisplay is handed on, so callers must test for it.
 */
#include "shown.hpp"

namespace kestrin::inspect {

namespace {

class Bytes final : public Display {
public:
    explicit Bytes(Writer out) : out_(std::move(out)) {}
    void write(std::string_view bytes) override { out_(bytes); }

private:
    Writer out_;
};

}  // namespace

std::unique_ptr<Display> display(Shown shown, platform::Os& os, Writer out) {
    switch (shown) {
        case Shown::terminal: return terminalDisplay(os, std::move(out));
        case Shown::html: return htmlDisplay(std::move(out));
        case Shown::bytes: break;
    }
    return std::make_unique<Bytes>(std::move(out));
}

}  // namespace kestrin::inspect
