// What the tests need of the host that differs between POSIX and Windows.
// One source per host implements it, chosen by the build.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::testing::host {

// Why a test of POSIX-only behaviour or tools cannot run here; empty on POSIX.
std::string_view notPosix();

// Things that exist but are no regular file, as names to open: the host's
// devices and, made in `dir`, its special files.
std::vector<std::string> nonFiles(const std::filesystem::path& dir);
// Devices that an output file cannot be created on.
std::vector<std::string> outputDevices();

// The OS's wording for an open of a name that leads to no file: the file
// is missing from its directory, a directory on the way is missing, or the
// host takes no such name (a tab in it, on Windows; on POSIX any name is
// one, so it names a missing file).
enum class Missing { file, directory, badName };
std::string missingText(Missing why);

// Makes a FIFO (POSIX only; false elsewhere or on failure).
bool makeFifo(const std::filesystem::path& path);

// Another open of `path` for reading and writing, as the BBS keeps its files
// open, until the result goes. On POSIX it also takes an exclusive lock (an
// advisory one, which readers that take no lock do not notice); Windows
// locks bar reading, so a BBS shares instead, and so does this open.
std::shared_ptr<void> holdOpenForWriting(const std::filesystem::path& path);

// Why symbolic links cannot be made in `dir` here (Wine's
// CreateSymbolicLinkW succeeds and makes none); empty where they can.
std::string noSymbolicLinks(const std::filesystem::path& dir);

// slurp() for a file that may be replaced while it is read: on Windows the
// open shares deleting too, which a plain read does not.
std::optional<std::string> readSharing(const std::filesystem::path& path);

// How many kestrin runs a test of many nodes starts at once: fewer where
// every start of a program costs a good part of a second (Wine).
int nodesAtOnce();

}  // namespace kestrin::testing::host

// Ends the test as skipped, with the reason, on a host without POSIX.
#define KESTRIN_SKIP_UNLESS_POSIX(what)                                                                          \
    if (const std::string_view kestrinNotPosix = ::kestrin::testing::host::notPosix(); !kestrinNotPosix.empty()) \
    GTEST_SKIP() << (what) << ": " << kestrinNotPosix
