// The benchmark's master template: CR LF lines of some 70 characters made
// of words, the given share of them placeholders, always the same text for
// the same size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace kestrin::bench {

inline constexpr std::string_view kPlaceholders[] = {"@TCDATE@",  "@TCTIME@", "@PROT@",    "@PACKER@",  "@MAXCONF@",
                                                     "@MAXDOWN@", "@MAXATT@", "@OWNMAIL@", "@NEWFILE@", "@NEWBULL@",
                                                     "@HANGUP@",  "@ATTACH@", "@EXPORT@",  "@FORMAT@"};

inline constexpr std::string_view kWords[] = {
    "Your",   "mail",     "settings", "are",     "shown",      "below", "packet",    "door",
    "caller", "messages", "per",      "files",   "new",        "list",  "of",        "the",
    "last",   "call",     "transfer", "offline", "reader",     "QWK",   "replies",   "sysop",
    "board",  "........", "and",      "for",     "conference", "limit", "bulletins", "e-mail"};

// A fixed sequence, the same on every machine.
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 16);
    }
};

inline std::string masterText(std::size_t bytes, unsigned placeholderPercent) {
    std::string text;
    text.reserve(bytes + 128);
    Random random;
    std::size_t lineStart = 0;
    while (text.size() < bytes) {
        if (text.size() > lineStart) text.push_back(' ');
        if (random.next() % 100 < placeholderPercent)
            text.append(kPlaceholders[random.next() % std::size(kPlaceholders)]);
        else
            text.append(kWords[random.next() % std::size(kWords)]);
        if (text.size() - lineStart >= 64 || text.size() >= bytes) {
            text.append("\r\n");
            lineStart = text.size();
        }
    }
    return text;
}

}  // namespace kestrin::bench
