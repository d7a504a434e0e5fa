// Template expansion: the first occurrence of each placeholder in a line is
// replaced by its field value, rows in table order.
#pragma once

#include <string>

#include "values/field_values.hpp"

namespace kestrin {

// Changes `line` in place. Failure(illegalFunctionCall) when the line would
// grow past the text limit.
void expandPlaceholders(std::string& line, const FieldValues& values);

}  // namespace kestrin
