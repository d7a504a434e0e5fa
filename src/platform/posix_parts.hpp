// What the POSIX implementation's files share; nothing outside platform/
// includes this (posix_host.hpp is the part tools may use).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Calls `each` with every entry of the directory open at `fd` ("." and ".."
// too), read a block at a time into `block`, until it returns false; then
// 0, or the errno of a failed read. Unlike readdir, nothing is allocated.
template <typename Each>
int forEachEntry(int fd, std::span<char> block, Each&& each) {
    for (;;) {
        const ssize_t n = ::getdents64(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : 0;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(block.data() + at);
            at += entry->d_reclen;
            if (!each(*entry)) return 0;
        }
    }
}

// posix_signals.cpp: SIGINT, SIGTERM, SIGHUP and SIGQUIT, from
// takeStopSignals() on, only record that a stop was asked for; the calls
// that honour it ask stopRequest(), which is empty until then.
void takeStopSignals();
OsError stopRequest();
// Waits until `fd` is ready for the poll(2) `events` (or in error), or a
// stop is asked for: then stopRequested.
OsError waitFor(int fd, short events);

}  // namespace kestrin::platform::posix
