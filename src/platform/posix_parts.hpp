// What the POSIX implementation's files share; nothing outside platform/
// includes this (posix_host.hpp is the part tools may use).
#pragma once

#include <string>

#include "platform/os.hpp"
#include "platform/posix_host.hpp"

namespace kestrin::platform::posix {

// posix_os.cpp: errno as an OsError, and the refusal of a name that is not
// a regular file (a directory, FIFO or device).
OsError lastError();
OsError notRegular();

// posix_replace.cpp: the replacement calls of the Os interface, on host
// paths (the DOS name rules are applied before); `file` is filled in on
// success. Without `mayCreate` a missing file fails as stat(2) does and
// `ledNowhere` is set: the one failure after which the DOS rules look further.
OsError createReplacement(Replacement& file, const std::string& hostPath, bool mayCreate, bool& ledNowhere);
OsError commitReplacement(Replacement& file);
OsError commitEmpty(Replacement& file);
void abandonReplacement(Replacement& file);
Result<bool> sameFile(Handle h, const std::string& hostPath);

// posix_signals.cpp: SIGINT, SIGTERM, SIGHUP and SIGQUIT, from
// takeStopSignals() on, only record that a stop was asked for; the calls
// that honour it ask stopRequest(), which is empty until then.
void takeStopSignals();
OsError stopRequest();
// Waits until `fd` is ready for the poll(2) `events` (or in error), or a
// stop is asked for: then stopRequested.
OsError waitFor(int fd, short events);

}  // namespace kestrin::platform::posix
