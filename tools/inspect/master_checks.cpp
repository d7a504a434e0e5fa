/*
 * Looks through a master file line by line and records what may surprise its author. checkLine
 * takes the word after each at sign, compares it with the placeholder table, exactly, in upper
 * case and with one slip allowed, and then tries the line on the run's own expander. What it finds
 * goes to note, which keeps the details of the first line for each issue and only the numbers of
 * later ones. Lines are expected in order, since note compares a number only with the last one it
 * recorded.
 */
#include "master_checks.hpp"

#include "app/expand.hpp"
#include "failure/failure.hpp"
#include "text/text.hpp"

namespace kestrin::inspect {
namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The placeholder's word, between its at signs.
std::string_view wordOf(const PlaceholderRow& row) { return row.token.substr(1, row.token.size() - 2); }

// One letter wrong, missing, extra, or two neighbours swapped.
bool oneSlipApart(std::string_view a, std::string_view b) {
    // Two differences count only as a swap of neighbours: ABDC and ABCD first differ at index 2
    // and match crosswise there. Equal words give false.
    if (a.size() == b.size()) {
        std::size_t first = a.size();
        std::size_t differences = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] == b[i]) continue;
            if (differences++ == 0) first = i;
        }
        if (differences == 1) return true;
        return differences == 2 && first + 1 < a.size() && a[first] == b[first + 1] && a[first + 1] == b[first];
    }
    const std::string_view longer = a.size() > b.size() ? a : b;
    const std::string_view shorter = a.size() > b.size() ? b : a;
    if (longer.size() != shorter.size() + 1) return false;
    // Past the common start, one character of the longer word is skipped and the rest must agree:
    // for ABD and ABCD, i stops at 2 and D equals D. As i is at most the shorter length, i + 1
    // stays within the longer word.
    std::size_t i = 0;
    while (i < shorter.size() && shorter[i] == longer[i]) ++i;
    return shorter.substr(i) == longer.substr(i + 1);
}

}  // namespace

void MasterChecks::note(MasterIssue issue, std::size_t number, std::string_view token, std::string_view meant) {
    const auto index = static_cast<std::size_t>(issue);
    MasterFinding& f = findings_[index];
    // A line is recorded once for each issue, however many placeholders show it. lastLine_ starts
    // at 0, so line numbers have to start at 1.
    if (lastLine_[index] == number) return;
    lastLine_[index] = number;
    if (f.line != 0) {
        f.alsoOn.push_back(number);
        return;
    }
    f.line = number;
    f.token = token;
    f.meant = meant;
}

void MasterChecks::checkLine(std::string_view text, std::size_t number) {
    if (text.find('\n') != std::string_view::npos) note(MasterIssue::bareLf, number);

    // Starts afresh for each line, so a placeholder counts as repeated only within one line.
    std::array<bool, kPlaceholderTable.size()> seen{};
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '@') {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && isLetter(text[end])) ++end;
        const std::string_view word = text.substr(i + 1, end - i - 1);
        const bool closed = end < text.size() && text[end] == '@';
        const std::string_view token = text.substr(i, end - i + (closed ? 1 : 0));
        // Nothing but the at sign is passed over, so in @@ the second sign can still open a
        // placeholder.
        if (word.empty()) {
            i = end;
            continue;
        }
        const std::string upper = upperCase(word);
        const PlaceholderRow* same = nullptr;
        const PlaceholderRow* near = nullptr;
        for (std::size_t row = 0; row < kPlaceholderTable.size(); ++row) {
            const std::string_view name = wordOf(kPlaceholderTable[row]);
            if (name == upper) {
                same = &kPlaceholderTable[row];
                // Only a placeholder written exactly marks its row; one in lower case is left as
                // written and does not count as a use.
                if (word == upper && closed) {
                    if (seen[row]) note(MasterIssue::repeatedPlaceholder, number, token, token);
                    seen[row] = true;
                }
            } else if (near == nullptr && oneSlipApart(upper, name)) {
                near = &kPlaceholderTable[row];
            }
        }
        if (same != nullptr && word == upper && closed) {
            // The expansion takes the closing at sign with the placeholder.
            i = end + 1;
            continue;
        }
        // An exact, closed placeholder has already been dealt with, so a closed match here differs
        // in case only. A known word without its closing sign counts as misspelt, but a word that
        // merely resembles one must be closed, or ordinary text after an at sign would be
        // reported.
        if (same != nullptr && closed)
            note(MasterIssue::lowerCasePlaceholder, number, token, same->token);
        else if (same != nullptr)
            note(MasterIssue::misspeltPlaceholder, number, token, same->token);
        else if (near != nullptr && closed)
            note(MasterIssue::misspeltPlaceholder, number, token, near->token);
        // Its closing at sign may open the next placeholder.
        i = end;
    }

    // The expanded text is thrown away; what counts is whether expanding throws.
    if (expander_) {
        try {
            (void)expander_->expand(text);
        } catch (const Failure&) {
            note(MasterIssue::lineTooLong, number);
        }
    }
}

void MasterChecks::unreadableLine(std::size_t number) { note(MasterIssue::lineTooLong, number); }

}  // namespace kestrin::inspect
