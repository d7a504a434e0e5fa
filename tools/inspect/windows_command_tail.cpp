/*
 * Drops the first words of the command line, then some characters of the next word, and returns
 * the rest with its blanks untouched. From " -v +X Y", one word and one character before leave "X
 * Y".
 */
#include <algorithm>

#include "command_tail.hpp"
#include "platform/command_line.hpp"

namespace kestrin::inspect {

const char* const kOptionsEnd = "+";
const bool kTailAsWritten = true;

std::string kestrinTail(std::span<const char* const>, std::size_t wordsBefore, std::size_t charactersBefore) {
    // The options are plain words: no quotes group blanks inside them.
    const std::string line = platform::commandTail({});
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < line.size() && isBlank(line[at])) ++at;
    };
    for (std::size_t word = 0; word < wordsBefore; ++word) {
        skipBlanks();
        while (at < line.size() && !isBlank(line[at])) ++at;
    }
    if (charactersBefore > 0) {
        skipBlanks();
        at += charactersBefore;
    }
    // substr throws when started past the end, so a short line gives an empty tail instead.
    return line.substr(std::min(at, line.size()));
}

}  // namespace kestrin::inspect
