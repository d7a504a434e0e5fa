/*
 * Foretells whether a file could be created or overwritten, using only stat and faccessat, which
 * change nothing. An existing file is judged by itself, a missing one by the directory that would
 * hold it. The answer describes the moment of the call.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "create_probe.hpp"

namespace kestrin::inspect {
namespace {

platform::OsError errorOf(int code) {
    const auto errorClass =
        code == EACCES || code == EPERM || code == EROFS ? platform::ErrorClass::denied : platform::ErrorClass::other;
    return platform::OsError{code, errorClass, std::strerror(code)};
}

// The directory a new file of that name would go into.
std::string directoryOf(const std::string& name) {
    // a/b gives a and b gives the current directory; /b needs its own case, because cutting before
    // the slash would leave an empty name.
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

}  // namespace

platform::OsError probeCreate(const std::string& name) {
    // c_str() ends at the first NUL, so a name with one inside would be probed as a shorter,
    // different name.
    if (name.find('\0') != std::string::npos || name.empty()) return errorOf(ENOENT);
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return errorOf(EISDIR);
        // Opened for writing, anything but a regular file is refused.
        if (!S_ISREG(st.st_mode)) return platform::OsError{EINVAL, platform::ErrorClass::other, "not a regular file"};
        // AT_EACCESS asks for the effective user, as open does; without it the real user would be
        // checked.
        if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) return errorOf(errno);
        return {};
    }
    // Only a missing file leads on to the directory check; other errors, such as a forbidden path,
    // are the answer.
    if (errno != ENOENT) return errorOf(errno);
    const std::string directory = directoryOf(name);
    if (::stat(directory.c_str(), &st) != 0) return errorOf(errno);
    if (!S_ISDIR(st.st_mode)) return errorOf(ENOTDIR);
    // Adding an entry to a directory takes both write and search permission.
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errorOf(errno);
    return {};
}

}  // namespace kestrin::inspect
