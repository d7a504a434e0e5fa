#include "app/expand.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "failure/failure.hpp"
#include "text/text.hpp"

namespace kestrin {
namespace {

// What the one-pass search takes for granted of the table, each checked
// below: a new placeholder is expanded as the rule does or stops the build.

constexpr bool wellFormed(std::string_view token) {
    return token.size() >= 3 && token.front() == '@' && token.back() == '@' &&
           token.substr(1, token.size() - 2).find('@') == std::string_view::npos;
}
static_assert(std::all_of(kPlaceholderTable.begin(), kPlaceholderTable.end(),
                          [](const PlaceholderRow& row) { return wellFormed(row.token); }),
              "every placeholder must be an at sign, one or more other characters and an at sign: Expander "
              "looks for placeholders only at at signs; another shape needs another search in app/expand.cpp");

constexpr bool tokensDistinct() {
    for (std::size_t i = 0; i < kPlaceholderTable.size(); ++i)
        for (std::size_t j = i + 1; j < kPlaceholderTable.size(); ++j)
            if (kPlaceholderTable[i].token == kPlaceholderTable[j].token) return false;
    return true;
}
static_assert(tokensDistinct(), "two rows of kPlaceholderTable have the same placeholder: give each its own");

static_assert(kPlaceholderTable.size() <= 32,
              "Expander::expand keeps one bit per row in an unsigned: widen takenRows for more than 32 rows");

// A shorter text from an at sign is no placeholder.
constexpr std::size_t kShortestToken = [] {
    std::size_t shortest = kPlaceholderTable[0].token.size();
    for (const auto& row : kPlaceholderTable) shortest = std::min(shortest, row.token.size());
    return shortest;
}();

// The most one line can grow: every growing row replaced once.
constexpr std::size_t kMaxGrowth = [] {
    std::size_t growth = 0;
    for (const auto& row : kPlaceholderTable)
        if (row.width > row.token.size()) growth += row.width - row.token.size();
    return growth;
}();

// Every placeholder, one after the other: as each starts and ends with an at
// sign, a text without one is in one of them exactly when it is in this.
constexpr std::size_t kTokensSize = [] {
    std::size_t size = 0;
    for (const auto& row : kPlaceholderTable) size += row.token.size();
    return size;
}();
constexpr std::array<char, kTokensSize> kAllTokens = [] {
    std::array<char, kTokensSize> all{};
    std::size_t at = 0;
    for (const auto& row : kPlaceholderTable)
        for (const char c : row.token) all[at++] = c;
    return all;
}();

// The characters placeholders hold: a value of others is in none of them.
constexpr std::array<bool, 256> kInTokens = [] {
    std::array<bool, 256> in{};
    for (const char c : kAllTokens) in[static_cast<unsigned char>(c)] = true;
    return in;
}();

// The row by the low five bits of the characters at two positions.
struct RowsByLetters {
    std::size_t first, second;
    std::array<std::array<signed char, 32>, 32> rows{};
    constexpr RowsByLetters(std::size_t first, std::size_t second) : first(first), second(second) {
        for (auto& list : rows) list.fill(-1);
        for (std::size_t row = 0; row < kPlaceholderTable.size(); ++row) {
            const std::string_view token = kPlaceholderTable[row].token;
            rows[token[first] & 31][token[second] & 31] = static_cast<signed char>(row);
        }
    }
    constexpr bool distinct() const {
        std::size_t filled = 0;
        for (const auto& list : rows)
            for (const signed char row : list) filled += row >= 0;
        return filled == kPlaceholderTable.size();
    }
};
// The first two positions inside the shortest placeholder that tell every
// row apart (for the fourteen: the first and fourth letters).
constexpr RowsByLetters kRowsByLetters = [] {
    for (std::size_t first = 1; first + 1 < kShortestToken; ++first)
        for (std::size_t second = first + 1; second < kShortestToken; ++second)
            if (RowsByLetters candidate(first, second); candidate.distinct()) return candidate;
    return RowsByLetters(0, 0);
}();
static_assert(kRowsByLetters.second != 0,
              "no two positions inside the shortest placeholder tell every row apart (by their characters' low "
              "five bits): rename the new placeholder, or find rows by more characters in app/expand.cpp");

// The row whose placeholder starts at `at` and ends by `end`, or -1.
int rowAt(const char* at, const char* end) {
    if (static_cast<std::size_t>(end - at) < kShortestToken) return -1;
    const int row = kRowsByLetters.rows[at[kRowsByLetters.first] & 31][at[kRowsByLetters.second] & 31];
    if (row < 0) return -1;
    const std::string_view token = kPlaceholderTable[static_cast<std::size_t>(row)].token;
    if (static_cast<std::size_t>(end - at) < token.size() || std::memcmp(at, token.data(), token.size()) != 0)
        return -1;
    return row;
}

}  // namespace

void expandPlaceholders(std::string& line, const FieldValues& values) {
    for (const auto& row : kPlaceholderTable) {
        const std::size_t at = line.find(row.token);
        if (at == std::string::npos) continue;
        const std::string& value = values.*row.value;
        if (line.size() - row.token.size() + value.size() > kTextLimit)
            throw Failure(FailureKind::illegalFunctionCall, "expanded line longer than 32767 characters");
        line.replace(at, row.token.size(), value);
    }
}

Expander::Expander(const FieldValues& values) : values_(values) {
    for (const auto& row : kPlaceholderTable) {
        const std::string& value = values.*row.value;
        if (value.find('@') != std::string::npos) valuesFormPlaceholders_ = true;
        const bool inTokens =
            std::all_of(value.begin(), value.end(), [](char c) { return kInTokens[static_cast<unsigned char>(c)]; });
        if (inTokens && std::string_view(kAllTokens.data(), kAllTokens.size()).find(value) != std::string_view::npos)
            valuesFormPlaceholders_ = true;
    }
}

std::string_view Expander::byRule(std::string_view line) {
    expanded_.assign(line);
    expandPlaceholders(expanded_, values_);
    return expanded_;
}

// Left to right, each placeholder replaced where it is its row's first: the
// rule's result, as no value forms a placeholder and no placeholder here
// overlaps another (both checked). A line that could reach the text limit
// takes the rule, which fails where it must.
std::string_view Expander::expand(std::string_view line) {
    const char* const end = line.data() + line.size();
    const char* at = static_cast<const char*>(std::memchr(line.data(), '@', line.size()));
    if (at == nullptr) return line;
    if (valuesFormPlaceholders_ || line.size() + kMaxGrowth > kTextLimit) return byRule(line);
    expanded_.clear();
    const char* copied = line.data();  // everything before it is in expanded_
    unsigned takenRows = 0;
    while (at != nullptr) {
        const char* next = at + 1;
        if (const int row = rowAt(at, end); row >= 0) {
            const auto& entry = kPlaceholderTable[static_cast<std::size_t>(row)];
            const char* closing = at + entry.token.size() - 1;
            // Its closing at sign opens another: which one is replaced depends on the rows' order.
            if (rowAt(closing, end) >= 0) return byRule(line);
            if (!(takenRows & (1u << row))) {
                takenRows |= 1u << row;
                expanded_.append(copied, static_cast<std::size_t>(at - copied));
                expanded_ += values_.*entry.value;
                copied = closing + 1;
            }
            next = closing + 1;
        }
        at = static_cast<const char*>(std::memchr(next, '@', static_cast<std::size_t>(end - next)));
    }
    expanded_.append(copied, static_cast<std::size_t>(end - copied));
    return expanded_;
}

}  // namespace kestrin
