/*
 * Checks a master file one line at a time and gathers what would surprise its writer. checkLine
 * compares each run of letters after an at sign with kPlaceholderTable, passes the line on to
 * checkWords, which also takes digits and underscores, and last tries the run's own expansion when
 * there are field values. isNearMiss keeps the two scans from reporting one word twice, so it must
 * follow checkLine's rules. Findings add up across calls, and line numbers must start at 1, since
 * 0 means not found.
 */
#include "master_checks.hpp"

#include <algorithm>

#include "app/expand.hpp"
#include "failure/failure.hpp"
#include "text/text.hpp"

namespace kestrin::inspect {
namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isWordCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The placeholder's word, between its at signs.
std::string_view wordOf(const PlaceholderRow& row) { return row.token.substr(1, row.token.size() - 2); }

// One letter wrong, missing, extra, or two neighbours swapped.
bool oneSlipApart(std::string_view a, std::string_view b) {
    // Equal words give false. Two differences pass only as a crossed pair of neighbours: PRTO and
    // PROT differ at 2 and 3, first is 2, and T and O match crosswise.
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
    // Skips the shared start, then drops one letter of the longer word: PRT and PROT part at 2,
    // and both go on with T. An extra last letter leaves two empty rests, which match.
    std::size_t i = 0;
    while (i < shorter.size() && shorter[i] == longer[i]) ++i;
    return shorter.substr(i) == longer.substr(i + 1);
}

// Edits (a letter changed, added or dropped) between two words.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // One row of the usual table: row[j] is the distance from the first i letters of a to the
    // first j of b. A swap costs two edits here.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before row[j] is overwritten, since the next column needs it as its diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string withoutUnderscores(std::string_view word) {
    std::string out;
    for (const char c : word)
        if (c != '_') out.push_back(c);
    return out;
}

// The placeholder a sysop most likely meant by `word`: the fewest edits
// apart once underscores are dropped, if two or fewer, or one word holding
// the other (@DATE@, @HANG@); empty when none is close.
std::string_view closestPlaceholder(std::string_view word) {
    const std::string plain = withoutUnderscores(word);
    std::string_view best;
    // Starting at 3 lets in only two edits or fewer, and the strict comparison below leaves a tie
    // with the earlier table row.
    std::size_t bestDistance = 3;
    for (const PlaceholderRow& row : kPlaceholderTable) {
        const std::string_view name = wordOf(row);
        std::size_t distance = editDistance(plain, name);
        // Words under three characters could turn up inside unrelated names, so they do not count
        // as held. A holding pair is capped at two edits, so a name one edit away still wins.
        const bool holds = plain.size() >= 3 && (name.find(plain) != std::string_view::npos ||
                                                 std::string_view(plain).find(name) != std::string_view::npos);
        if (holds) distance = std::min<std::size_t>(distance, 2);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = row.token;
        }
    }
    return best;
}

bool isPlaceholderWord(std::string_view word) {
    for (const PlaceholderRow& row : kPlaceholderTable)
        if (wordOf(row) == word) return true;
    return false;
}

// Whether checkLine's near-miss test already takes the word, or its letters
// before a digit or underscore (@PROT_X@), as a misspelt placeholder.
bool isNearMiss(std::string_view word) {
    const std::size_t letters = std::find_if_not(word.begin(), word.end(), isLetter) - word.begin();
    // checkLine stops at the digit or underscore, finds no closing at sign there, and then notes
    // only an exact placeholder word. So the letters must match exactly here too.
    if (letters < word.size()) return isPlaceholderWord(word.substr(0, letters));
    for (const PlaceholderRow& row : kPlaceholderTable)
        if (oneSlipApart(word, wordOf(row))) return true;
    return false;
}

}  // namespace

void MasterChecks::checkWords(std::string_view text, std::size_t number) {
    for (std::size_t at = text.find('@'); at != std::string_view::npos;) {
        std::size_t end = at + 1;
        while (end < text.size() && isWordCharacter(text[end])) ++end;
        if (end == at + 1 || end == text.size() || text[end] != '@') {
            at = text.find('@', end);
            continue;
        }
        const std::string_view word = text.substr(at + 1, end - at - 1);
        if (isPlaceholderWord(word)) {
            // The expansion takes the closing at sign with the placeholder.
            at = text.find('@', end + 1);
            continue;
        }
        if (!isNearMiss(word)) {
            const std::string_view token = text.substr(at, end - at + 1);
            auto known = std::find_if(unknownWords_.begin(), unknownWords_.end(),
                                      [&](const MasterFinding& f) { return f.token == token; });
            // One entry per spelling. As long as lines arrive in order, comparing with the last
            // number in alsoOn is enough to list a line once however often the word stands on it.
            if (known == unknownWords_.end()) {
                unknownWords_.push_back({number, {}, std::string(token), std::string(closestPlaceholder(word)), {}});
            } else if (known->line != number && (known->alsoOn.empty() || known->alsoOn.back() != number)) {
                known->alsoOn.push_back(number);
            }
        }
        // Its closing at sign may open the next word.
        at = end;
    }
}

void MasterChecks::note(MasterIssue issue, std::size_t number, std::string_view token, std::string_view meant) {
    const auto index = static_cast<std::size_t>(issue);
    MasterFinding& f = findings_[index];
    // A line counts once per issue, so a second misspelt placeholder on the same line is dropped,
    // its token included.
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

    // Starts afresh for each line, so only a repeat within one line counts.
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
        // An exact match, case aside, goes before a near one. Without a closing at sign only the
        // exact match is noted: @PROT counts as misspelt, @PROTS is passed over.
        if (same != nullptr && closed)
            note(MasterIssue::lowerCasePlaceholder, number, token, same->token);
        else if (same != nullptr)
            note(MasterIssue::misspeltPlaceholder, number, token, same->token);
        else if (near != nullptr && closed)
            note(MasterIssue::misspeltPlaceholder, number, token, near->token);
        // Its closing at sign may open the next placeholder.
        i = end;
    }

    checkWords(text, number);

    // Run for its exceptions alone; the expanded text is thrown away. Any Failure it raises is
    // filed under lineTooLong, whatever its reason.
    if (expander_) {
        try {
            (void)expander_->expand(text);
        } catch (const Failure& failure) {
            unreadableLine(number, failure.reason());
        }
    }
}

void MasterChecks::unreadableLine(std::size_t number, std::string_view reason) {
    MasterFinding& f = findings_[static_cast<std::size_t>(MasterIssue::lineTooLong)];
    // Must come before note, which sets f.line; after that call the first failing line could not
    // be told from a later one.
    if (f.line == 0) f.reason = reason;
    note(MasterIssue::lineTooLong, number);
}

}  // namespace kestrin::inspect
