#include "cp437_text.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kestrin::inspect {

namespace {

constexpr char kEscape = '\x1b';
// Longer than any sequence a bulletin sends: past this it is taken as text.
constexpr std::size_t kLongestSequence = 32;

// iconv gives the control characters themselves for bytes 0 to 31 and 127;
// a DOS screen shows these glyphs (0 is shown as the NUL symbol, where the
// screen shows a blank, so that it can be seen).
constexpr std::array<std::string_view, 32> kControlGlyphs = {
    "\u2400", "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022", "\u25D8", "\u25CB", "\u25D9",
    "\u2642", "\u2640", "\u266A", "\u266B", "\u263C", "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7",
    "\u25AC", "\u21A8", "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC"};
constexpr std::string_view kDeleteGlyph = "\u2302";

bool passes(char c) { return c == '\r' || c == '\n' || c == '\t' || c == '\b'; }
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
// Parameter and intermediate bytes of a CSI sequence, then its final byte.
bool inSequence(unsigned char c) { return c >= 0x20 && c <= 0x3F; }
bool endsSequence(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

Cp437Text::Cp437Text() : iconv_(::iconv_open("UTF-8", "CP437")) {
    if (iconv_ == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("the C library cannot convert code page 437 to UTF-8 (iconv: ") +
                                 std::strerror(errno) + ")");
}

Cp437Text::~Cp437Text() { ::iconv_close(iconv_); }

void Cp437Text::text(std::string_view bytes, std::string& out) {
    // Each byte is one character of at most three UTF-8 bytes.
    const std::size_t start = out.size();
    out.resize(start + 3 * bytes.size());
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* to = out.data() + start;
    std::size_t toLeft = 3 * bytes.size();
    if (::iconv(iconv_, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1))
        throw std::runtime_error(std::string("cannot convert code page 437 to UTF-8 (iconv: ") + std::strerror(errno) +
                                 ")");
    out.resize(out.size() - toLeft);
}

void Cp437Text::brokenSequence(std::string& out) {
    out += kControlGlyphs[static_cast<unsigned char>(kEscape)];
    text(std::string_view(pending_).substr(1), out);
    pending_.clear();
}

std::string Cp437Text::convert(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::size_t run = 0;  // where the text not yet converted starts
    const auto flush = [&](std::size_t end) {
        if (end > run) text(bytes.substr(run, end - run), out);
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const auto u = static_cast<unsigned char>(c);
        if (!pending_.empty()) {
            if (pending_.size() == 1) {
                if (c == '[') {
                    pending_ += c;
                    run = i + 1;
                    continue;
                }
                brokenSequence(out);
            } else if (inSequence(u) && pending_.size() < kLongestSequence) {
                pending_ += c;
                run = i + 1;
                continue;
            } else if (endsSequence(u)) {
                out += pending_;
                out += c;
                pending_.clear();
                run = i + 1;
                continue;
            } else {
                brokenSequence(out);
            }
            run = i;  // this byte starts afresh
        }
        if (!isControl(u)) continue;
        flush(i);
        run = i + 1;
        if (c == kEscape)
            pending_ = c;
        else if (passes(c))
            out += c;
        else
            out += u == 0x7F ? kDeleteGlyph : kControlGlyphs[u];
    }
    if (pending_.empty()) flush(bytes.size());
    return out;
}

std::string Cp437Text::finish() {
    std::string out;
    if (!pending_.empty()) brokenSequence(out);
    return out;
}

}  // namespace kestrin::inspect
