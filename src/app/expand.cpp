#include "app/expand.hpp"

#include <algorithm>
#include <cstring>

#include "failure/failure.hpp"
#include "io/text_file.hpp"
#include "text/text.hpp"

namespace kestrin {
namespace {

[[noreturn]] void tooLong() {
    throw Failure(FailureKind::illegalFunctionCall, "expanded line longer than 32767 characters");
}

// The one row whose placeholder can start at an at sign, by the first and
// the fourth letter after it (no two placeholders share both), or -1.
struct RowsByLetters {
    std::array<std::array<signed char, 32>, 32> rows{};
    constexpr RowsByLetters() {
        for (auto& list : rows) list.fill(-1);
        for (std::size_t row = 0; row < kPlaceholderTable.size(); ++row) {
            const std::string_view token = kPlaceholderTable[row].token;
            rows[token[1] & 31][token[4] & 31] = static_cast<signed char>(row);
        }
    }
    constexpr bool distinct() const {
        std::size_t filled = 0;
        for (const auto& list : rows)
            for (const signed char row : list) filled += row >= 0;
        return filled == kPlaceholderTable.size();
    }
};
constexpr RowsByLetters kRowsByLetters;
static_assert(kRowsByLetters.distinct());

// Compares with a size known to the compiler, so no call is made.
bool same(const char* at, std::string_view token) {
    switch (token.size()) {
        case 6: return std::memcmp(at, token.data(), 6) == 0;
        case 8: return std::memcmp(at, token.data(), 8) == 0;
        case 9: return std::memcmp(at, token.data(), 9) == 0;
        default: return std::memcmp(at, token.data(), token.size()) == 0;
    }
}

// The row whose placeholder starts at `at`, or -1; the placeholder must end
// by `limit`. Placeholders are never prefixes of one another, so at most one
// can start at a position.
inline int rowAt(const char* at, const char* limit) {
    if (limit - at < 6) return -1;  // the shortest placeholder
    const int row = kRowsByLetters.rows[at[1] & 31][at[4] & 31];
    if (row < 0) return -1;
    const std::string_view token = kPlaceholderTable[static_cast<std::size_t>(row)].token;
    if (static_cast<std::size_t>(limit - at) < token.size() || !same(at, token)) return -1;
    return row;
}

}  // namespace

void expandPlaceholders(std::string& line, const FieldValues& values) {
    for (const auto& row : kPlaceholderTable) {
        const std::size_t at = line.find(row.token);
        if (at == std::string::npos) continue;
        const Text& value = values.*row.value;
        if (line.size() - row.token.size() + value.size() > kTextLimit) tooLong();
        line.replace(at, row.token.size(), value);
    }
}

Expander::Expander(const FieldValues& values) : values_(values) {
    for (std::size_t row = 0; row < kPlaceholderTable.size(); ++row) {
        const Text& value = values.*kPlaceholderTable[row].value;
        // An at sign could start or end a placeholder; a value made of capital
        // letters only (or none) could be the middle of one, completed by the
        // text on either side of it.
        const bool letters = std::all_of(value.begin(), value.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        if (value.find('@') != std::string::npos) valuesFormPlaceholders_ = true;
        if (letters)
            for (const auto& other : kPlaceholderTable)
                if (other.token.find(value) != std::string_view::npos) valuesFormPlaceholders_ = true;
        fields_[row].bytes.fill(kBlank);
        value.copy(fields_[row].bytes.data(), std::min(value.size(), kFieldBlock));
        fields_[row].size = value.size();
    }
}

void Expander::checkLength(std::string_view line) {
    if (line.size() + kMaxExpansionGrowth > kTextLimit) byRows(line);
}

std::string_view Expander::byRows(std::string_view line) {
    scratch_.assign(line);
    expandPlaceholders(scratch_, values_);
    return scratch_;
}

// The output block's free part, filled through local pointers; what does not
// fit takes the ordinary write.
class Expander::Writer {
public:
    explicit Writer(TextOutput& output) : output_(output) { takeRoom(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // A piece of a text that may be read up to `readable`. Short pieces are
    // copied in whole steps of the field block size, reading and writing no
    // further than allowed: a call to memcpy costs more than they do.
    void put(const char* from, std::size_t size, const char* readable) {
        const std::size_t stepped = (size + kFieldBlock - 1) / kFieldBlock * kFieldBlock;
        if (stepped <= kShortPiece && stepped <= static_cast<std::size_t>(readable - from) && stepped <= free()) {
            for (std::size_t i = 0; i < size; i += kFieldBlock) std::memcpy(out_ + i, from + i, kFieldBlock);
            out_ += size;
        } else {
            put(std::string_view(from, size));
        }
    }
    void put(const Field& field, const Text& value) {
        if (field.size <= kFieldBlock && kFieldBlock <= free()) {
            std::memcpy(out_, field.bytes.data(), kFieldBlock);
            out_ += field.size;
        } else {
            put(value);
        }
    }
    void put(std::string_view bytes) {
        if (bytes.size() <= free()) {
            std::memcpy(out_, bytes.data(), bytes.size());
            out_ += bytes.size();
        } else {
            output_.commit(static_cast<std::size_t>(out_ - start_));
            output_.write(bytes);
            takeRoom();
        }
    }
    // What was placed counts as written; the writer is done.
    void finish() { output_.commit(static_cast<std::size_t>(out_ - start_)); }

private:
    static constexpr std::size_t kShortPiece = 4 * kFieldBlock;
    std::size_t free() const { return static_cast<std::size_t>(end_ - out_); }
    void takeRoom() {
        const std::span<char> room = output_.room();
        start_ = out_ = room.data();
        end_ = room.data() + room.size();
    }

    TextOutput& output_;
    char* start_;
    char* out_;
    char* end_;
};

void Expander::expandLine(std::string_view line, TextOutput& output) { expand<true>(line, output); }

void Expander::expandLines(std::string_view lines, TextOutput& output) { expand<false>(lines, output); }

// `text` is one line (kOneLine), which may hold any bytes, or whole CR LF
// lines. One search for at signs runs through all of it, and the copies
// between replacements run through line ends. Each row takes its first
// placeholder in a line. Where two placeholders overlap, or where the values
// could form new placeholders, the line is left to the row-by-row rule.
template <bool kOneLine>
void Expander::expand(std::string_view text, TextOutput& output) {
    constexpr char kCr = '\r';
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    Writer out(output);
    const char* copied = begin;  // everything before it has been written

    const char* lineEnd = kOneLine ? end : begin;  // the CR of the line being searched (for one line: its end)
    unsigned takenRows = 0;                        // in that line
    auto toLine = [&](const char* at) {
        if (kOneLine || at < lineEnd) return;
        lineEnd = static_cast<const char*>(std::memchr(at, kCr, static_cast<std::size_t>(end - at)));
        takenRows = 0;
    };
    // The rest of the line from `copied` on, as the rule has it.
    auto byRule = [&](const char* at) {
        const char* lineStart = at;
        if (!kOneLine)
            while (lineStart != begin && lineStart[-1] != '\n') --lineStart;
        else
            lineStart = begin;
        if (copied < lineStart) {
            out.put(copied, static_cast<std::size_t>(lineStart - copied), end);
            copied = lineStart;
        }
        // Where the rule's line stands at `copied`: each row taken so far grew it.
        std::size_t done = static_cast<std::size_t>(copied - lineStart);
        for (std::size_t row = 0; row < kPlaceholderTable.size(); ++row)
            if (takenRows & (1u << row)) done = done + fields_[row].size - kPlaceholderTable[row].token.size();
        const std::string_view whole =
            byRows(std::string_view(lineStart, static_cast<std::size_t>(lineEnd - lineStart)));
        out.put(whole.substr(done));
        copied = lineEnd;
    };

    const char* at = static_cast<const char*>(std::memchr(begin, '@', text.size()));
    while (at != nullptr) {
        toLine(at);
        const char* next = at + 1;
        if (const int row = rowAt(at, lineEnd); row >= 0) {
            const auto& entry = kPlaceholderTable[static_cast<std::size_t>(row)];
            const std::size_t tokenLength = entry.token.size();
            if (valuesFormPlaceholders_ || rowAt(at + tokenLength - 1, lineEnd) >= 0) {
                // The values could form placeholders, or this one's closing
                // at sign opens another: what the line has become so far is
                // the same under the rule.
                byRule(at);
                next = lineEnd;
            } else {
                const unsigned bit = 1u << row;
                if (!(takenRows & bit)) {
                    takenRows |= bit;
                    out.put(copied, static_cast<std::size_t>(at - copied), end);
                    out.put(fields_[static_cast<std::size_t>(row)], values_.*entry.value);
                    copied = at + tokenLength;
                }
                next = at + tokenLength;
            }
        }
        if (next == end) break;
        at = static_cast<const char*>(std::memchr(next, '@', static_cast<std::size_t>(end - next)));
    }
    out.put(copied, static_cast<std::size_t>(end - copied), end);
    if constexpr (kOneLine) out.put("\r\n");
    out.finish();
}

}  // namespace kestrin
