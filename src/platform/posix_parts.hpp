// What the POSIX implementation's files share; nothing outside platform/
// includes this.
#pragma once

#include <string>

#include "platform/os.hpp"

namespace kestrin::platform::posix {

// An errno value as the Os interface reports it (posix_os.cpp).
OsError errorOf(int code);

// posix_replace.cpp: the replacement calls of the Os interface.
Result<Handle> createReplacement(const std::string& name);
OsError commitReplacement(Handle h);
void abandonReplacement(Handle h);
OsError leaveEmpty(const std::string& name);
Result<bool> sameFile(Handle h, const std::string& name);

// posix_signals.cpp: SIGINT, SIGTERM, SIGHUP and SIGQUIT, from
// takeStopSignals() on, only record that a stop was asked for; the calls
// that honour it ask stopRequest(), which is empty until then.
void takeStopSignals();
OsError stopRequest();
// Waits until `fd` is ready for the poll(2) `events` (or in error), or a
// stop is asked for: then stopRequested.
OsError waitFor(int fd, short events);

}  // namespace kestrin::platform::posix
