/*
 * Answers questions about file names on a POSIX host without opening the files for the run. The
 * name functions go through resolveName, so they judge a name by the same mapping, and probeCreate
 * adds planOutput to learn whether an output could be created and whether it would be written in
 * place.
 */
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

}  // namespace

// Device and inode together identify a file, so this holds even when the two were opened under
// different names. If either fstat fails the answer is false.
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

OutputProbe probeCreate(const std::string& name, std::span<const FileRef* const> inputs) {
    // A system call would end the path at a NUL and so reach another file, hence the refusal
    // before the name is resolved.
    if (name.empty() || name.find('\0') != std::string::npos) return {{platform::kNoHandle, errorOf(ENOENT), {}}};
    const names::Resolution found = platform::posix::resolveName(name, names::Purpose::create);
    // The handle is kNoHandle even on success; only the error tells the outcome.
    const auto planned = [&](bool mayCreate) -> OutputProbe {
        const platform::posix::OutputPlan plan = platform::posix::planOutput(found.hostPath, mayCreate, inputs);
        return {{platform::kNoHandle, plan.error, found.hostPath}, !plan.error && plan.inPlace};
    };
    OutputProbe probed;
    switch (found.outcome) {
        case names::Outcome::found: probed = planned(false); break;
        case names::Outcome::create: probed = planned(true); break;
        case names::Outcome::notFound: probed = {{platform::kNoHandle, errorOf(ENOENT), found.hostPath}}; break;
        default: probed = {platform::posix::nameProblem(found)}; break;
    }
    // As the run's open says it.
    if (found.hostRoot && !probed.opened.ok())
        probed.opened.error.text = names::withHostRootNote(probed.opened.error.text);
    return probed;
}

}  // namespace kestrin::inspect
