// The report as one JSON document for scripts; its shape is documented in
// kestrin-inspect(1) and kept stable while format_version stays 1.
#pragma once

#include <string>

#include "report.hpp"

namespace kestrin::inspect {

inline constexpr int kJsonFormatVersion = 1;

// One line, ended by a line feed.
std::string jsonReport(const Report& report);

}  // namespace kestrin::inspect
