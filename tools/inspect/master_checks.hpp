// Surprises in a master file, found line by line: line feeds that do not end
// lines, placeholders that stay as written, words between at signs that are
// no placeholder, lines that grow too long.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/expand.hpp"
#include "values/field_values.hpp"

namespace kestrin::inspect {

enum class MasterIssue {
    bareLf,
    lowerCasePlaceholder,
    misspeltPlaceholder,
    repeatedPlaceholder,
    lineTooLong,
};
inline constexpr std::size_t kMasterIssues = static_cast<std::size_t>(MasterIssue::lineTooLong) + 1;

// The first line that shows an issue, and the other lines that show it.
struct MasterFinding {
    std::size_t line = 0;  // 0: not found
    std::vector<std::size_t> alsoOn;
    std::string token;   // the placeholder as written, where that applies
    std::string meant;   // the placeholder it resembles; for an unknown word, the closest if one is close
    std::string reason;  // lineTooLong: the run's own words for the first line's failure
};

class MasterChecks {
public:
    // Without values the expanded lengths are not checked.
    explicit MasterChecks(const FieldValues* values) {
        if (values != nullptr) expander_.emplace(*values);
    }

    // `text` as the master-file rule reads it (a bare LF stays inside).
    void checkLine(std::string_view text, std::size_t number);
    // A line that cannot be read at all, with the run's reason.
    void unreadableLine(std::size_t number, std::string_view reason);

    const MasterFinding& finding(MasterIssue issue) const { return findings_[static_cast<std::size_t>(issue)]; }
    // Each @WORD@ (capital letters, digits, underscores) that is no
    // placeholder and not already a misspelt one, in the order first found.
    const std::vector<MasterFinding>& unknownWords() const { return unknownWords_; }

private:
    void note(MasterIssue issue, std::size_t number, std::string_view token = {}, std::string_view meant = {});
    void checkWords(std::string_view text, std::size_t number);

    std::optional<Expander> expander_;  // the run's own length check
    std::array<MasterFinding, kMasterIssues> findings_{};
    std::array<std::size_t, kMasterIssues> lastLine_{};
    std::vector<MasterFinding> unknownWords_;
};

}  // namespace kestrin::inspect
