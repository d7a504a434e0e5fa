// The report as text for the sysop: one fact per line, files and values in
// the order the run reads them.
#pragma once

#include <string>

#include "report.hpp"

namespace kestrin::inspect {

std::string textReport(const Report& report);

// How a value reads in the text report: a number as it is, a text quoted.
std::string valueText(const Value& value);
// The line that tells where a warning is and what it says.
std::string warningLine(const WarningReport& warning);

}  // namespace kestrin::inspect
