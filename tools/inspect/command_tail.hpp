// The command tail kestrin would be given, taken from kestrin-inspect's own
// command line after its options, as each host hands a program its tail.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace kestrin::inspect {

// Prefixed to getopt_long's option string: on Windows the options end at the
// first operand, since the tail as written runs from there to the end.
extern const char* const kOptionsEnd;
// Whether the tail runs to the end of the command line (Windows), so that
// --preview's argument takes every word after it.
extern const bool kTailAsWritten;

// `words` are the arguments that stand for the tail (the operands, or
// --preview's argument), `wordsBefore` how many of the program's arguments
// precede them and `charactersBefore` how much of the next one (--preview=).
// POSIX: `words` joined with single blanks, as the run joins its arguments.
// Windows: the command line as written from that point, as kestrin.exe takes it.
std::string kestrinTail(std::span<const char* const> words, std::size_t wordsBefore, std::size_t charactersBefore);

}  // namespace kestrin::inspect
