// What the POSIX implementation's files share; nothing outside platform/
// includes this (posix_host.hpp is the part tools may use).
#pragma once

#include <sys/stat.h>

#include <memory>
#include <span>
#include <string>

#include "platform/os.hpp"
#include "platform/posix_host.hpp"

namespace kestrin::platform::posix {

// posix_os.cpp: errno as an OsError, and the refusal of a name that is not
// a regular file (a directory, FIFO or device).
OsError lastError();
OsError notRegular();
// fstat(2) of `fd` into `st`: its error, or notRegular() for anything but a
// regular file.
OsError regularFile(int fd, struct stat& st);

// posix_os.cpp: all bytes to `fd`, waiting while a non-blocking one is full
// (unless a stop is asked for), interrupted calls retried.
Result<std::size_t> writeAll(int fd, const void* data, std::size_t size);

// posix_output.cpp: the output file for a host path (the DOS name rules are
// applied before), by planOutput's plan. Without `mayCreate` a missing file
// fails and sets `ledNowhere`: the one failure after which the DOS rules
// look further.
OsError createOutput(const std::string& hostPath, bool mayCreate, std::span<const FileRef* const> inputs,
                     std::unique_ptr<OutputFile>& file, bool& ledNowhere);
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
