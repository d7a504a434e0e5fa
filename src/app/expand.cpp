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

int rowAt(std::string_view line, std::size_t at) { return rowAt(line.data() + at, line.data() + line.size()); }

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
    static_assert(TextOutput::kSpare >= kFieldBlock);
    for (std::size_t row = 0; row < kPlaceholderTable.size(); ++row) {
        const Text& value = values.*kPlaceholderTable[row].value;
        if (value.find('@') != std::string::npos) valuesHoldAtSign_ = true;
        fields_[row].bytes.fill(kBlank);
        value.copy(fields_[row].bytes.data(), std::min(value.size(), kFieldBlock));
        fields_[row].size = value.size();
    }
}

void Expander::plan(std::string_view line, Plan& plan) const {
    plan.count = 0;
    plan.rebuilt = false;
    const char* first = static_cast<const char*>(std::memchr(line.data(), '@', line.size()));
    if (first == nullptr) return;

    if (valuesHoldAtSign_) {
        plan.line.assign(line);
        expandPlaceholders(plan.line, values_);
        plan.rebuilt = true;
        return;
    }

    // Values without an at sign can neither create a placeholder nor complete
    // one, so each row replaces its leftmost occurrence in the master line
    // that no earlier row's replacement has overwritten.
    plan.found.clear();
    for (std::size_t at = static_cast<std::size_t>(first - line.data()); at < line.size();) {
        if (const int row = rowAt(line, at); row >= 0) plan.found.push_back({at, static_cast<std::size_t>(row)});
        const void* next = std::memchr(line.data() + at + 1, '@', line.size() - at - 1);
        if (next == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const char*>(next) - line.data());
    }
    if (plan.found.empty()) return;

    // Usually no two placeholders overlap: then each row takes its leftmost
    // occurrence, and the replacements are already in position order.
    bool overlap = false;
    for (std::size_t i = 1; i < plan.found.size() && !overlap; ++i) {
        const auto& before = plan.found[i - 1];
        overlap = plan.found[i].at < before.at + kPlaceholderTable[before.row].token.size();
    }
    if (!overlap) {
        unsigned taken = 0;
        for (const auto& candidate : plan.found) {
            const unsigned bit = 1u << candidate.row;
            if (taken & bit) continue;
            taken |= bit;
            plan.replacements[plan.count++] = candidate;
        }
    } else {
        chooseOverlapping(plan);
    }
    if (line.size() + kMaxExpansionGrowth > kTextLimit) checkLength(line.size(), plan);
}

void Expander::expandLines(std::string_view lines, TextOutput& output) const {
    constexpr char kCr = '\r';
    if (valuesHoldAtSign_) {
        Plan plan;
        while (!lines.empty()) {
            const std::size_t cr = lines.find(kCr);
            const std::string_view line = lines.substr(0, cr);
            this->plan(line, plan);
            emit(line, plan, [&](std::string_view piece) { output.write(piece); });
            output.endLine();
            lines.remove_prefix(cr + 2);
        }
        return;
    }

    const char* const begin = lines.data();
    const char* const end = begin + lines.size();
    // The output goes straight into the block being filled; only when that
    // is full does a piece take the ordinary write.
    char* out = output.freeSpace();
    char* outStart = out;
    char* outEnd = out + output.freeSize();
    auto putPlain = [&](const char* from, std::size_t size) {
        if (size < static_cast<std::size_t>(outEnd - out)) {
            std::memcpy(out, from, size);
            out += size;
        } else {
            output.filled(static_cast<std::size_t>(out - outStart));
            output.write(std::string_view(from, size));
            out = outStart = output.freeSpace();
            outEnd = out + output.freeSize();
        }
    };
    // A piece of the lines. Short pieces are copied in whole steps of the
    // field block size, reading no further than the lines and writing no
    // further than the spare bytes: a call to memcpy costs more than they do.
    auto put = [&](const char* from, std::size_t size) {
        const std::size_t stepped = (size + kFieldBlock - 1) / kFieldBlock * kFieldBlock;
        if (stepped <= static_cast<std::size_t>(end - from) && size < static_cast<std::size_t>(outEnd - out)) {
            for (std::size_t i = 0; i < size; i += kFieldBlock) std::memcpy(out + i, from + i, kFieldBlock);
            out += size;
        } else {
            putPlain(from, size);
        }
    };
    auto putField = [&](std::size_t row) {
        const Field& field = fields_[row];
        // The whole block is copied when the value fits in front of the end
        // of the output block: the rest lands in the spare bytes.
        if (field.size <= kFieldBlock && field.size < static_cast<std::size_t>(outEnd - out)) {
            std::memcpy(out, field.bytes.data(), kFieldBlock);
            out += field.size;
        } else {
            const Text& value = values_.*kPlaceholderTable[row].value;
            putPlain(value.data(), value.size());
        }
    };

    // One search for at signs runs through all the lines, and the copies
    // between replacements run through line ends. Each row takes its first
    // placeholder in a line. Where two placeholders overlap, the rest of the
    // line follows the row-by-row rule; what came before the overlap is the
    // same under either rule.
    const char* copied = begin;  // everything before it has been written
    auto replace = [&](const char* at, std::size_t row) {
        put(copied, static_cast<std::size_t>(at - copied));
        putField(row);
        copied = at + kPlaceholderTable[row].token.size();
    };
    const char* lineEnd = begin;  // the CR of the line being searched
    unsigned takenRows = 0;       // in that line
    const char* at = static_cast<const char*>(std::memchr(begin, '@', lines.size()));
    while (at != nullptr) {
        if (at >= lineEnd) {
            lineEnd = static_cast<const char*>(std::memchr(at, kCr, static_cast<std::size_t>(end - at)));
            takenRows = 0;
        }
        const char* next = at + 1;
        if (const int row = rowAt(at, lineEnd); row >= 0) {
            const std::size_t tokenLength = kPlaceholderTable[static_cast<std::size_t>(row)].token.size();
            if (rowAt(at + tokenLength - 1, lineEnd) < 0) {
                const unsigned bit = 1u << row;
                if (!(takenRows & bit)) {
                    takenRows |= bit;
                    replace(at, static_cast<std::size_t>(row));
                }
                next = at + tokenLength;
            } else {
                // Its closing at sign opens another placeholder.
                const char* lineStart = at;
                while (lineStart != begin && lineStart[-1] != '\n') --lineStart;
                Plan plan;
                this->plan(std::string_view(lineStart, static_cast<std::size_t>(lineEnd - lineStart)), plan);
                for (std::size_t i = 0; i < plan.count; ++i) {
                    const char* from = lineStart + plan.replacements[i].at;
                    if (from >= at) replace(from, plan.replacements[i].row);
                }
                next = lineEnd;
            }
        }
        at = static_cast<const char*>(std::memchr(next, '@', static_cast<std::size_t>(end - next)));
    }
    put(copied, static_cast<std::size_t>(end - copied));
    output.filled(static_cast<std::size_t>(out - outStart));
}

// Rows in table order; a row loses an occurrence that an earlier row's
// replacement has overwritten.
void Expander::chooseOverlapping(Plan& plan) const {
    for (std::size_t row = 0; row < kPlaceholderTable.size(); ++row) {
        const std::size_t tokenLength = kPlaceholderTable[row].token.size();
        for (const auto& candidate : plan.found) {
            if (candidate.row != row) continue;
            bool overwritten = false;
            for (std::size_t i = 0; i < plan.count && !overwritten; ++i) {
                const auto& taken = plan.replacements[i];
                const std::size_t takenLength = kPlaceholderTable[taken.row].token.size();
                overwritten = candidate.at < taken.at + takenLength && taken.at < candidate.at + tokenLength;
            }
            if (overwritten) continue;
            std::size_t i = plan.count++;
            for (; i > 0 && plan.replacements[i - 1].at > candidate.at; --i)
                plan.replacements[i] = plan.replacements[i - 1];
            plan.replacements[i] = candidate;
            break;
        }
    }
}

// The line's length after each row, in table order, must stay within the limit.
void Expander::checkLength(std::size_t length, const Plan& plan) const {
    std::array<bool, kPlaceholderTable.size()> replaced{};
    for (std::size_t i = 0; i < plan.count; ++i) replaced[plan.replacements[i].row] = true;
    for (std::size_t row = 0; row < kPlaceholderTable.size(); ++row) {
        if (!replaced[row]) continue;
        length = length - kPlaceholderTable[row].token.size() + (values_.*kPlaceholderTable[row].value).size();
        if (length > kTextLimit) tooLong();
    }
}

}  // namespace kestrin
