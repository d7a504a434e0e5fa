// OS errors as failures, classed for the failure report.
#pragma once

#include <string_view>

#include "failure/failure.hpp"
#include "platform/os.hpp"

namespace kestrin {

// A Failure for an OS error on `where`; `doing` says what was attempted
// ("cannot open", ...).
Failure osFailure(const platform::OsError& error, const FileRef& where, std::string_view doing);

// The same for an open that failed: names the host path it tried and adds
// the file's open note.
Failure openFailure(const platform::Opened& opened, FileRef where, std::string_view doing);

}  // namespace kestrin
