// --html: TOMCAT.BBS through libvterm, an 80 by 25 ANSI terminal with the
// colours of a DOS screen, written as one page. Lines that scroll off the
// top are written as they go, so memory stays bounded by the screen.
#include <vterm.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "cp437_text.hpp"
#include "shown.hpp"

namespace kestrin::inspect {

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
// Indexes into kDosColours: 7 is 0xAAAAAA and 0 is black, the same colours the pre rule in
// pageStart() sets. rowHtml() writes text in these two without a span, so a change here must be
// made in that rule too.
constexpr int kDefaultForeground = 7;
constexpr int kDefaultBackground = 0;

// By ANSI colour number (SGR 30 to 37, bright 90 to 97).
constexpr std::array<std::uint32_t, 16> kDosColours = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                                       0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                                       0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

// The buffer holds exactly "#", six digits and the closing NUL, so rgb must not exceed 0xFFFFFF; a
// larger value would lose its last digits. 0xAA5500 gives #aa5500.
std::string hexColour(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb));
    return text;
}

std::string pageStart() {
    std::string css;
    for (std::size_t i = 0; i < kDosColours.size(); ++i) {
        css += ".f" + std::to_string(i) + "{color:" + hexColour(kDosColours[i]) + "}";
        css += ".b" + std::to_string(i) + "{background:" + hexColour(kDosColours[i]) + "}\n";
    }
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>TOMCAT.BBS on an 80-column ANSI terminal</title>\n<style>\n"
           "body{margin:0;padding:16px;background:#000}\n"
           // The box-drawing glyphs of DejaVu Sans Mono meet at this line height.
           "pre{margin:0;font:16px/1.15 \"DejaVu Sans Mono\",\"Liberation Mono\",monospace;"
           "color:#aaaaaa;background:#000000;width:80ch}\n" +
           css +
           ".blink{animation:blink 1.1s step-end infinite}\n@keyframes blink{50%{color:transparent}}\n"
           "</style>\n</head>\n<body>\n<pre>";
}

constexpr std::string_view kPageEnd = "</pre>\n</body>\n</html>\n";

// The thresholds are one past the largest values that 7, 11 and 16 payload bits can hold. U+2588
// takes the third branch: 0x2588 >> 12 is 2, giving E2, the middle six bits 0x16 give 96 and the
// low six, 8, give 88.
void appendUtf8(std::uint32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Bytes pass from write() through the converter and feed() into libvterm, which calls pushLine()
// back for a row that leaves the top; finish() then writes the rows still on the screen and closes
// the page. So finish() has to come last, and once.
class HtmlPage final : public Display {
public:
    explicit HtmlPage(Writer out) : out_(std::move(out)), terminal_(vterm_new(kRows, kColumns), &vterm_free) {
        if (terminal_ == nullptr) throw std::bad_alloc();
        vterm_set_utf8(terminal_.get(), 1);
        VTermState* state = vterm_obtain_state(terminal_.get());
        for (std::size_t i = 0; i < kDosColours.size(); ++i) {
            VTermColor colour;
            vterm_color_rgb(&colour, (kDosColours[i] >> 16) & 0xFF, (kDosColours[i] >> 8) & 0xFF,
                            kDosColours[i] & 0xFF);
            vterm_state_set_palette_color(state, static_cast<int>(i), &colour);
        }
        screen_ = vterm_obtain_screen(terminal_.get());
        // libvterm keeps the pointer to this table, hence static, and the pointer to this object,
        // which must therefore stay at its address. Entries go by position: the seventh is the one
        // called for a line scrolled off the top.
        static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr,   nullptr,
                                                       nullptr, nullptr, &pushLine, nullptr};
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        vterm_screen_reset(screen_, 1);
    }

    void write(std::string_view bytes) override { feed(text_.convert(bytes)); }

    void finish() override {
        feed(text_.finish());
        start();
        std::array<std::string, kRows> rows;
        std::array<VTermScreenCell, kColumns> cells;
        // One past the last row with something to show. With text on rows 0 and 3 only, used ends
        // as 4: rows 1 and 2 stay as empty lines, rows 4 to 24 are dropped.
        int used = 0;
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column)
                vterm_screen_get_cell(screen_, VTermPos{row, column}, &cells[static_cast<std::size_t>(column)]);
            rows[static_cast<std::size_t>(row)] = rowHtml(cells.data(), kColumns);
            if (rows[static_cast<std::size_t>(row)] != "\n") used = row + 1;
        }
        std::string screen;
        for (int row = 0; row < used; ++row) screen += rows[static_cast<std::size_t>(row)];
        out_(screen + std::string(kPageEnd));
    }

private:
    static int pushLine(int columns, const VTermScreenCell* cells, void* self) {
        auto& page = *static_cast<HtmlPage*>(self);
        page.start();
        page.out_(page.rowHtml(cells, columns));
        return 1;
    }

    // Put off until there is something to show, so that a display made for a run that then stops
    // has written nothing. Calls after the first do nothing.
    void start() {
        if (started_) return;
        started_ = true;
        out_(pageStart());
    }

    void feed(std::string utf8) {
        // A bulletin's terminal homes the cursor when it clears the screen,
        // where a VT100 leaves it; the sequences arrive whole.
        for (std::size_t at = 0; (at = utf8.find("\x1b[2J", at)) != std::string::npos; at += 7)
            utf8.insert(at + 4, "\x1b[H");
        start();
        vterm_input_write(terminal_.get(), utf8.data(), utf8.size());
    }

    // A DOS colour number, or (index -1) the colour of a 256-colour or RGB
    // sequence.
    struct Colour {
        int index;
        // 0 whenever index is not -1, so that the defaulted comparison finds equal DOS colours
        // equal.
        std::uint32_t rgb;
        bool operator==(const Colour&) const = default;
    };
    struct Look {
        Colour foreground, background;
        bool blink;
        bool operator==(const Look&) const = default;
    };

    // Works on its own copy, as the conversion to RGB overwrites its argument. The default test
    // comes first because libvterm marks defaults with a flag that can accompany either kind of
    // colour; indexes 16 to 255 fall through to RGB.
    Colour resolve(VTermColor colour, bool foreground) const {
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
            return {foreground ? kDefaultForeground : kDefaultBackground, 0};
        if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < kDosColours.size()) return {colour.indexed.idx, 0};
        vterm_screen_convert_color_to_rgb(screen_, &colour);
        return {-1, (std::uint32_t{colour.rgb.red} << 16) | (std::uint32_t{colour.rgb.green} << 8) | colour.rgb.blue};
    }

    // The order matters: brightening precedes the reverse swap, so bold reversed default text goes
    // from 7 on 0 to 15 on 0 and ends as 0 on 15. Colours 8 to 15 and RGB colours are not
    // brightened.
    Look look(const VTermScreenCell& cell) const {
        Look l{resolve(cell.fg, true), resolve(cell.bg, false), cell.attrs.blink != 0};
        // Bold is the bright foreground, as on a DOS screen.
        if (cell.attrs.bold && l.foreground.index >= 0 && l.foreground.index < 8) l.foreground.index += 8;
        if (cell.attrs.reverse) std::swap(l.foreground, l.background);
        return l;
    }

    // Foreground 15 on background 4 gives the classes f15 and b4. RGB 0x123456 on black gives the
    // class b0 and the style color:#123456; because an RGB colour has no class in the style sheet.
    static std::string attributes(const Look& l) {
        std::string classes, style;
        const auto add = [&](const Colour& c, const char* name, const char* property) {
            if (c.index >= 0)
                classes += (classes.empty() ? "" : " ") + (name + std::to_string(c.index));
            else
                style += std::string(property) + ":" + hexColour(c.rgb) + ";";
        };
        add(l.foreground, "f", "color");
        add(l.background, "b", "background");
        if (l.blink) classes += " blink";
        return "class=\"" + classes + "\"" + (style.empty() ? "" : " style=\"" + style + "\"");
    }

    std::string rowHtml(const VTermScreenCell* cells, int columns) const {
        static const Look kPlain{{kDefaultForeground, 0}, {kDefaultBackground, 0}, false};
        // Blanks on black at the end of the row show as nothing.
        int end = columns;
        // Asks look() rather than the cell's own background, so reversed blanks, which show as a
        // bar, are kept.
        while (end > 0 && (cells[end - 1].chars[0] == 0 || cells[end - 1].chars[0] == ' ') &&
               look(cells[end - 1]).background == Colour{kDefaultBackground, 0})
            --end;
        std::string html, run;
        Look current = kPlain;
        const auto flushRun = [&] {
            if (run.empty()) return;
            html += current == kPlain ? run : "<span " + attributes(current) + ">" + run + "</span>";
            run.clear();
        };
        for (int column = 0; column < end; ++column) {
            const VTermScreenCell& cell = cells[column];
            if (const Look l = look(cell); !(l == current)) {
                flushRun();
                current = l;
            }
            // A cell never written to still takes up its column, so that what follows stays
            // aligned in the pre.
            if (cell.chars[0] == 0) run += ' ';
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
                switch (cell.chars[i]) {
                    case '&': run += "&amp;"; break;
                    case '<': run += "&lt;"; break;
                    case '>': run += "&gt;"; break;
                    default: appendUtf8(cell.chars[i], run);
                }
            }
            // A character two columns wide fills the next cell too, which holds no text of its
            // own; adding 1 here and 1 in the loop steps over it.
            if (cell.width > 1) column += cell.width - 1;
        }
        flushRun();
        return html + "\n";
    }

    Writer out_;
    std::unique_ptr<VTerm, decltype(&vterm_free)> terminal_;
    VTermScreen* screen_ = nullptr;
    Cp437Text text_;
    bool started_ = false;
};

}  // namespace

// parse() in main.cpp asks this before accepting --html.
bool htmlBuilt() { return true; }

std::unique_ptr<Display> htmlDisplay(Writer out) { return std::make_unique<HtmlPage>(std::move(out)); }

}  // namespace kestrin::inspect
