/*
 * Gives each test a directory of its own and the small file and timing helpers used around a run.
 * A TempDir makes a randomly named directory, fills it through write() and lists it through
 * files(); its destructor removes it or, after a failure, leaves it in place. slurp() and files()
 * return exact bytes and sorted names, so tests can compare them directly.
 */
#include "support/e2e.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/messages.hpp"
#include "platform/line_end.hpp"

namespace kestrin::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << "kestrin-test-" << std::hex << random();
        const fs::path candidate = fs::temp_directory_path() / name.str();
        // create_directory returns false when the name already exists, so a directory is taken
        // only if this call made it. Otherwise another random name is tried, up to 100 in all.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
    // What a failed test ran on is kept for a look.
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "kept the temporary directory of a failed test: %s\n", path_.string().c_str());
        return;
    }
    std::error_code ignored;
    // A test may have taken away the owner's rights to the directory, which would block the
    // removal, so they are added back first. The error_code forms keep the destructor from
    // throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
    const fs::path target = path_ / relative;
    fs::create_directories(target.parent_path());
    // Binary mode keeps CR LF and LF exactly as given on each host, and an existing file is
    // replaced.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + target.string());
}

bool TempDir::exists(const std::string& relative) const { return fs::exists(path_ / relative); }

std::vector<std::string> TempDir::files() const {
    std::vector<std::string> found;
    // Directories are left out, and generic_string() puts '/' between the parts on Windows too.
    for (const auto& entry : fs::recursive_directory_iterator(path_))
        if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), path_).generic_string());
    // The walk has no fixed order; filesAdded() needs a sorted list.
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<std::string> slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    // An empty file puts nothing into the stream, and the result is then an empty string, not
    // nullopt.
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> entriesOf(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    return names;
}

bool waitUntil(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tried before the clock is looked at, so it is called at least once even
    // with zero seconds. The steady clock is not affected by changes to the system time.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

std::string startLines() { return std::string(kVersionLine) + "\r\n" + std::string(kNoticeLine) + "\r\n"; }

// Unlike startLines(), which has CR LF on every host, this ending follows the host.
std::string stderrLine(std::string_view text) { return std::string(text) + std::string(platform::lineEnd()); }

}  // namespace kestrin::testing
