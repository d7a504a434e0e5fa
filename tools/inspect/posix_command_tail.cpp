/*
 * Builds the command tail from the words alone; the two numeric arguments play no part here.
 */
#include "command_tail.hpp"
#include "platform/command_line.hpp"

namespace kestrin::inspect {

const char* const kOptionsEnd = "";
const bool kTailAsWritten = false;

std::string kestrinTail(std::span<const char* const> words, std::size_t, std::size_t) {
    return platform::commandTail(words);
}

}  // namespace kestrin::inspect
