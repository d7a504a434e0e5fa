#include "io/os_failure.hpp"

namespace kestrin {

Failure osFailure(const platform::OsError& error, const FileRef& where, std::string_view doing) {
    if (error.errorClass == platform::ErrorClass::stopRequested) {
        // Not a failure of the file: the run was asked to stop while at it.
        Failure stopped(FailureKind::unprintable, where, error.text);
        stopped.stopBy(Ending::stopped, {});
        return stopped;
    }
    FailureKind kind = FailureKind::pathFileAccess;
    if (error.errorClass == platform::ErrorClass::denied) kind = FailureKind::permissionDenied;
    if (error.errorClass == platform::ErrorClass::diskFull) kind = FailureKind::diskFull;
    std::string reason;
    if (!error.nameProblem) {
        reason.append(doing);
        reason.append(": ");
    }
    reason.append(error.text);
    return Failure(kind, where, std::move(reason));
}

Failure openFailure(const platform::Opened& opened, FileRef where, std::string_view doing) {
    where.hostPath = opened.hostPath;
    // The note explains a name that leads nowhere; a stop asked for while
    // opening has nothing to do with the name.
    if (where.openNote.empty() || opened.error.errorClass == platform::ErrorClass::stopRequested)
        return osFailure(opened.error, where, doing);
    const Failure plain = osFailure(opened.error, where, doing);
    std::string reason = plain.reason() + " (" + where.openNote + ")";
    return Failure(plain.kind(), std::move(where), std::move(reason));
}

}  // namespace kestrin
