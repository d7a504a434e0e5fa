// Console lines on standard output: each ends with CR LF, and a message of
// several texts moves a text that does not fit the 80 columns to a new line.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os.hpp"

namespace kestrin {

class Console {
public:
    static constexpr std::size_t kColumns = 80;

    explicit Console(platform::Os& os) : os_(os) {}

    void print(std::string_view text);                         // within the current line
    void printLine(std::string_view text);                     // then ends the line
    void printMessage(const std::vector<std::string>& texts);  // as one line
    // Writes `line` and a line feed to standard error, after flushing
    // standard output; a failed write is not reported (there is nowhere left).
    void diagnostic(std::string_view line);
    // Writes out what was printed. Lines wait in a fixed buffer and go out in
    // one write, so the start lines and the failure report come out whole
    // even when memory has run out.
    void flush();

    // A failed write to standard output is remembered, not fatal: the run's
    // real product is TOMCAT.BBS.
    const platform::OsError& outputError() const { return outputError_; }

private:
    void emit(std::string_view bytes);

    platform::Os& os_;
    std::array<char, 4096> pending_;
    std::size_t used_ = 0;
    std::size_t column_ = 0;  // characters already on the current line
    platform::OsError outputError_;
};

}  // namespace kestrin
