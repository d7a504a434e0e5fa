// Template expansion: the first occurrence of each placeholder in a line is
// replaced by its field value, rows in table order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "values/field_values.hpp"

namespace kestrin {

// The rule: changes `line` in place, each row searching the line as the
// earlier rows left it. Failure(illegalFunctionCall) when the line would grow
// past the text limit.
void expandPlaceholders(std::string& line, const FieldValues& values);

// The copy loop's expansion: the rule's result in one search for at signs,
// leaving to the rule itself the lines where the order of the rows matters.
class Expander {
public:
    explicit Expander(const FieldValues& values);

    // `line` as the rule expands it, valid until the next call and as long as
    // `line`; Failure(illegalFunctionCall) where the rule fails.
    std::string_view expand(std::string_view line);

private:
    std::string_view byRule(std::string_view line);

    const FieldValues& values_;
    // A value holding an at sign, or a piece of a placeholder, could form a
    // placeholder with the text around it; then every line takes the rule.
    bool valuesFormPlaceholders_ = false;
    std::string expanded_;  // reused, so that lines allocate no more once it has grown
};

}  // namespace kestrin
