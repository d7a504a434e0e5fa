#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "host_names.hpp"
#include "platform/posix_dirs.hpp"

extern char** environ;

namespace kestrin::inspect {
namespace {

platform::OsError errorOf(int code) {
    const auto errorClass =
        code == EACCES || code == EPERM || code == EROFS ? platform::ErrorClass::denied : platform::ErrorClass::other;
    return platform::OsError{code, errorClass, std::strerror(code)};
}

const names::DriveTable& drives() {
    static const names::DriveTable table = [] {
        std::vector<std::string_view> variables;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            if (std::string_view(*entry).starts_with(names::kDriveVariablePrefix)) variables.emplace_back(*entry);
        return names::drivesFromEnvironment(variables);
    }();
    return table;
}

std::string currentDirectory() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr && errno == ERANGE) buffer.resize(buffer.size() * 2);
    return buffer[0] == '/' ? std::string(buffer.data()) : std::string();
}

// The directory a new file of that host path would go into.
std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

platform::OsError writable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errorOf(errno);
    if (S_ISDIR(st.st_mode)) return errorOf(EISDIR);
    // Opened for writing, anything but a regular file is refused.
    if (!S_ISREG(st.st_mode)) return platform::OsError{EINVAL, platform::ErrorClass::other, "not a regular file"};
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errorOf(errno);
    return {};
}

platform::OsError creatable(const std::string& path) {
    const std::string directory = directoryOf(path);
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0) return errorOf(errno);
    if (!S_ISDIR(st.st_mode)) return errorOf(ENOTDIR);
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errorOf(errno);
    return {};
}

}  // namespace

names::Resolution resolveName(const std::string& name, names::Purpose purpose) {
    platform::PosixDirectories directories;
    return names::resolve(name, drives(), names::usesCurrentDirectory(name) ? currentDirectory() : std::string(),
                          directories, purpose);
}

platform::Opened probeCreate(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return {platform::kNoHandle, errorOf(ENOENT), {}};
    const names::Resolution found = resolveName(name, names::Purpose::create);
    switch (found.outcome) {
        case names::Outcome::found: return {platform::kNoHandle, writable(found.hostPath), found.hostPath};
        case names::Outcome::create: return {platform::kNoHandle, creatable(found.hostPath), found.hostPath};
        case names::Outcome::notFound: return {platform::kNoHandle, errorOf(ENOENT), found.hostPath};
        default: break;
    }
    return {platform::kNoHandle,
            platform::OsError{ENOENT, platform::ErrorClass::other, names::problemText(found), true},
            {}};
}

}  // namespace kestrin::inspect
