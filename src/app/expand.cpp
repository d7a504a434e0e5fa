#include "app/expand.hpp"

#include <cstring>

#include "text/failure.hpp"
#include "text/text.hpp"

namespace kestrin {
namespace {

[[noreturn]] void tooLong() {
    throw Failure(FailureKind::illegalFunctionCall, "expanded line longer than 32767 characters");
}

// Rows by the character after the leading at sign: at most three share one.
struct RowsBySecondCharacter {
    std::array<std::array<signed char, 4>, 256> rows{};
    constexpr RowsBySecondCharacter() {
        for (auto& list : rows) list.fill(-1);
        for (std::size_t row = 0; row < kPlaceholderTable.size(); ++row) {
            auto& list = rows[static_cast<unsigned char>(kPlaceholderTable[row].token[1])];
            std::size_t k = 0;
            while (list[k] >= 0) ++k;
            list[k] = static_cast<signed char>(row);
        }
    }
};
constexpr RowsBySecondCharacter kRowsBySecond;

// The row whose placeholder starts at `at`, or -1. Placeholders are never
// prefixes of one another, so at most one can start at a position.
int rowAt(std::string_view line, std::size_t at) {
    if (line.size() - at < 6) return -1;  // the shortest placeholder
    for (const signed char row : kRowsBySecond.rows[static_cast<unsigned char>(line[at + 1])]) {
        if (row < 0) break;
        const std::string_view token = kPlaceholderTable[static_cast<std::size_t>(row)].token;
        if (line.size() - at >= token.size() && std::memcmp(line.data() + at, token.data(), token.size()) == 0)
            return row;
    }
    return -1;
}

// The most one line can grow: every growing row replaced once.
constexpr std::size_t maxGrowth() {
    std::size_t growth = 0;
    for (const auto& row : kPlaceholderTable)
        if (row.width > row.token.size()) growth += row.width - row.token.size();
    return growth;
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
    for (const auto& row : kPlaceholderTable)
        if ((values.*row.value).find('@') != std::string::npos) valuesHoldAtSign_ = true;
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
    if (line.size() + maxGrowth() > kTextLimit) checkLength(line.size(), plan);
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
