#include "app/expand.hpp"

#include <cstring>

#include "text/failure.hpp"
#include "text/text.hpp"

namespace kestrin {
namespace {

[[noreturn]] void tooLong() {
    throw Failure(FailureKind::illegalFunctionCall, "expanded line longer than 32767 characters");
}

// The row whose placeholder starts at `at`, or -1. Placeholders are never
// prefixes of one another, so at most one can start at a position.
int rowAt(std::string_view line, std::size_t at) {
    for (std::size_t row = 0; row < kPlaceholderTable.size(); ++row) {
        const std::string_view token = kPlaceholderTable[row].token;
        if (line.size() - at >= token.size() && line[at + 1] == token[1] &&
            std::memcmp(line.data() + at, token.data(), token.size()) == 0)
            return static_cast<int>(row);
    }
    return -1;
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

    std::size_t length = line.size();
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
            length = length - tokenLength + (values_.*kPlaceholderTable[row].value).size();
            if (length > kTextLimit) tooLong();
            // Keep the replacements ordered by position.
            std::size_t i = plan.count++;
            for (; i > 0 && plan.replacements[i - 1].at > candidate.at; --i)
                plan.replacements[i] = plan.replacements[i - 1];
            plan.replacements[i] = candidate;
            break;
        }
    }
}

}  // namespace kestrin
