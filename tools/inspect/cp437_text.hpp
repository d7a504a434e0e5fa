// Code page 437 text, as a DOS screen shows it, in UTF-8 for a terminal
// or a terminal emulation that takes UTF-8.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace kestrin::inspect {

// CR, LF, tab, backspace and well-formed CSI sequences (ESC [ ... final)
// pass unchanged; every other control byte, DEL and an ESC that starts no
// such sequence become the glyph a DOS screen shows for them (0x03 a heart,
// 0x10 a right-pointing triangle); the rest is converted by the C library's
// iconv. A sequence cut between two chunks is held until the next.
class Cp437Text {
public:
    Cp437Text();  // throws std::runtime_error when the C library cannot convert code page 437
    ~Cp437Text();
    Cp437Text(const Cp437Text&) = delete;
    Cp437Text& operator=(const Cp437Text&) = delete;

    std::string convert(std::string_view bytes);
    // What a sequence left unfinished at the end shows.
    std::string finish();

private:
    void text(std::string_view bytes, std::string& out);
    void brokenSequence(std::string& out);

    iconv_t iconv_;
    std::string pending_;  // an ESC and what followed it, not yet a whole sequence
};

}  // namespace kestrin::inspect
