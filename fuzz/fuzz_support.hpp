// What the fuzz targets share: the check that turns a broken invariant into
// a crash libFuzzer records, and a plain byte-by-byte model of line reading.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "io/text_file.hpp"
#include "text/text.hpp"

namespace kestrin::fuzz {

[[noreturn]] inline void broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "\n*** broken invariant at %s:%d: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                      \
    do {                                                                           \
        if (!(condition)) ::kestrin::fuzz::broken(#condition, __FILE__, __LINE__); \
    } while (0)

// The lines of a whole file, read one byte at a time by the line rules
// written as plainly as they can be, up to the first line that is too long.
struct ModelLines {
    std::vector<std::string> lines;
    bool tooLong = false;  // reading the line after the last one fails
};

inline ModelLines modelLines(std::string_view file, LineEnds ends) {
    constexpr char kCr = '\r', kLf = '\n', kNul = '\0', kCtrlZ = '\x1a';
    ModelLines m;
    std::size_t p = 0;
    bool dataEnded = false;
    while (!dataEnded && p < file.size() && file[p] != kCtrlZ) {
        std::string line;
        bool afterLineFeed = false;
        while (p < file.size()) {
            const char c = file[p];
            if (c == kCtrlZ) {
                dataEnded = true;
                break;
            }
            ++p;
            if (c == kNul) {
                afterLineFeed = false;
                continue;
            }
            const bool isEnd = ends == LineEnds::dos ? (c == kCr && !afterLineFeed) : (c == kCr || c == kLf);
            if (isEnd) {
                const char partner = c == kCr ? kLf : kCr;
                if (p < file.size() && file[p] == partner) ++p;
                break;
            }
            line.push_back(c);
            afterLineFeed = c == kLf;
            if (line.size() >= kTextLimit) {
                m.tooLong = true;
                return m;
            }
        }
        m.lines.push_back(std::move(line));
    }
    return m;
}

}  // namespace kestrin::fuzz
