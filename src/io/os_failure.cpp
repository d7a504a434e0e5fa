#include "io/os_failure.hpp"

namespace kestrin {

Failure osFailure(const platform::OsError& error, const FileRef& where, std::string_view doing) {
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
    if (where.openNote.empty()) return osFailure(opened.error, where, doing);
    std::string note = " (" + where.openNote + ")";
    const Failure plain = osFailure(opened.error, where, doing);
    return Failure(plain.kind(), std::move(where), plain.reason() + note);
}

}  // namespace kestrin
