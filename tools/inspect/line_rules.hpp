// The lines of bytes kestrin read from a text file, split again in memory by
// the rules of io/text_file.hpp, so that nothing is read from disk twice.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "text/text.hpp"

namespace kestrin::inspect {

struct SplitLines {
    std::vector<std::string> lines;  // as TextInput with LineEnds::any gives them, at most `most`
    std::size_t tooLongLine = 0;     // the line that could not be read (32,767 characters or more); 0: none
};

// The lines of `bytes` by LineEnds::any: CR, LF, CR LF and LF CR end a line,
// NUL is dropped, Ctrl-Z ends the data.
SplitLines splitLines(std::string_view bytes, std::size_t most);

// The first of lines 1 to `lines` that holds an LF when the bytes are read by
// LineEnds::dos, where only CR ends a line; 0 when none does.
std::size_t firstDosLineHoldingLf(std::string_view bytes, std::size_t lines);

}  // namespace kestrin::inspect
