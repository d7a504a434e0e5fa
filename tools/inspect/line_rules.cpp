/*
 * Finds lines in bytes already in memory, in two independent passes: splitLines cuts the bytes
 * where CR, LF or a pair of them ends a line, and firstDosLineHoldingLf counts lines by CR alone
 * to find the first with an LF inside.
 */
#include "line_rules.hpp"

namespace kestrin::inspect {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kNul = '\0';
constexpr char kCtrlZ = '\x1a';

}  // namespace

SplitLines splitLines(std::string_view bytes, std::size_t most) {
    SplitLines split;
    std::size_t at = 0;
    while (split.lines.size() < most && at < bytes.size() && bytes[at] != kCtrlZ) {
        std::string line;
        for (; at < bytes.size(); ++at) {
            const char c = bytes[at];
            // Leaves Ctrl-Z unconsumed, so the outer loop stops at it too; the characters before
            // it still make a last line.
            if (c == kCtrlZ) break;
            if (c == kNul) continue;
            if (c == kCr || c == kLf) {
                const char partner = c == kCr ? kLf : kCr;
                // Only the opposite byte joins the line end: CR LF is one end, LF LF is two with
                // an empty line between them.
                if (++at < bytes.size() && bytes[at] == partner) ++at;
                break;
            }
            line.push_back(c);
            if (line.size() >= kTextLimit) {
                // Lines count from 1, so with two lines stored the failing one is 3; its
                // characters so far are dropped.
                split.tooLongLine = split.lines.size() + 1;
                return split;
            }
        }
        split.lines.push_back(std::move(line));
    }
    return split;
}

std::size_t firstDosLineHoldingLf(std::string_view bytes, std::size_t lines) {
    std::size_t line = 1;
    for (std::size_t at = 0; at < bytes.size() && line <= lines && bytes[at] != kCtrlZ; ++at) {
        if (bytes[at] == kLf) return line;
        if (bytes[at] == kCr) {
            // An LF straight after CR belongs to the line end and is not reported; in A CR LF B LF
            // the answer is 2.
            if (at + 1 < bytes.size() && bytes[at + 1] == kLf) ++at;
            ++line;
        }
    }
    return 0;
}

}  // namespace kestrin::inspect
