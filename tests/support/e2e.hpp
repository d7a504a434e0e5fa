// Running the built kestrin binary in a fresh temporary directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure/failure.hpp"

namespace kestrin::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes, unless the test has failed: then
// it is kept and its path printed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to `relative` (parent directories are created).
    void write(const std::string& relative, const std::string& bytes) const;
    bool exists(const std::string& relative) const;
    // Every regular file below the directory, as relative paths with '/'
    // between the parts, sorted.
    std::vector<std::string> files() const;

private:
    std::filesystem::path path_;
};

struct RunResult {
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, if any
    std::string out;    // standard output bytes
    std::string err;    // standard error bytes
};

// Runs `program` with `arguments` after its name in `directory`, with
// standard input from the null device and both outputs captured outside it.
// The arguments follow it as the host passes them: on POSIX one argv entry
// each, on Windows joined by single blanks into the command line. The
// environment is the test's, without drive variables (KESTRIN_DRIVE_...),
// and with the "NAME=VALUE" entries of `environment`.
RunResult runProgram(const std::string& program, const std::filesystem::path& directory,
                     const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});
// The same for kestrin: the command that starts it is $KESTRIN_COMMAND when
// set (for example "wine build/windows/kestrin.exe"; words split at
// blanks), else the program built here.
RunResult runKestrin(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment = {});

// The two lines every run starts with, CR LF after each.
std::string startLines();
// A stderr line as written here, with this host's line end.
std::string stderrLine(std::string_view text);

// The whole file's bytes, or nothing when it cannot be opened (so a missing
// file never passes for an empty one).
std::optional<std::string> slurp(const std::filesystem::path& file);

// The names of the entries directly in `directory`, in the order listed.
std::vector<std::string> entriesOf(const std::filesystem::path& directory);

// Polls `condition` every 100 microseconds until it holds (true) or
// `seconds` have passed (false).
bool waitUntil(const std::function<bool()>& condition, double seconds = 10);

}  // namespace kestrin::testing
