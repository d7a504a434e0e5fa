#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host_names.hpp"
#include "platform/posix_host.hpp"

namespace kestrin::inspect {
namespace {

using platform::posix::errorOf;

struct Probe {
    platform::OsError error;
    bool inPlace = false;  // the file may be written but not replaced
};

// The run's own check of the target, then whether its directory takes a new
// file, which the run learns only by making one there: where it does not, an
// existing file that is no link is written in place.
Probe probe(const std::string& path, bool mayCreate) {
    platform::posix::Target found;
    if (auto error = platform::posix::checkTarget(path.c_str(), mayCreate, found)) return {error};
    if (found.inPlace) return {{}, true};
    const auto slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
    const int code = errno;
    if (platform::posix::mayWriteInPlace(found, code)) return {{}, true};
    return {errorOf(code)};
}

platform::OsError replaceable(const std::string& path, bool mayCreate) { return probe(path, mayCreate).error; }

}  // namespace

bool isStandardOutput(platform::Handle h) {
    struct stat file {};
    struct stat output {};
    return ::fstat(h, &file) == 0 && ::fstat(STDOUT_FILENO, &output) == 0 && file.st_dev == output.st_dev &&
           file.st_ino == output.st_ino;
}

std::string nameProblemKind(const std::string& name, bool create) {
    switch (platform::posix::resolveName(name, create ? names::Purpose::create : names::Purpose::open).outcome) {
        case names::Outcome::unmappedDrive:
        case names::Outcome::driveFolderMissing: return "unmapped-drive";
        case names::Outcome::ambiguous: return "ambiguous-name";
        default: return {};
    }
}

std::string hostRootNote(const std::string& name) {
    if (name.empty() || name.front() != '\\') return {};
    if (!platform::posix::resolveName(name, names::Purpose::open).hostRoot) return {};
    return std::string(names::kHostRootNote);
}

bool writtenInPlace(const std::string& hostPath) { return probe(hostPath, false).inPlace; }

namespace {

platform::Opened probeResolved(const names::Resolution& found) {
    switch (found.outcome) {
        case names::Outcome::found: return {platform::kNoHandle, replaceable(found.hostPath, false), found.hostPath};
        case names::Outcome::create: return {platform::kNoHandle, replaceable(found.hostPath, true), found.hostPath};
        case names::Outcome::notFound: return {platform::kNoHandle, errorOf(ENOENT), found.hostPath};
        default: break;
    }
    return platform::posix::nameProblem(found);
}

}  // namespace

platform::Opened probeCreate(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return {platform::kNoHandle, errorOf(ENOENT), {}};
    const names::Resolution found = platform::posix::resolveName(name, names::Purpose::create);
    platform::Opened probed = probeResolved(found);
    // As the run's open says it.
    if (found.hostRoot && !probed.ok()) probed.error.text = names::withHostRootNote(probed.error.text);
    return probed;
}

}  // namespace kestrin::inspect
