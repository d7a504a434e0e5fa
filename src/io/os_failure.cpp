#include "io/os_failure.hpp"

namespace kestrin {

Failure osFailure(const platform::OsError& error, const FileRef& where, std::string_view doing) {
    FailureKind kind = FailureKind::pathFileAccess;
    if (error.errorClass == platform::ErrorClass::denied) kind = FailureKind::permissionDenied;
    if (error.errorClass == platform::ErrorClass::diskFull) kind = FailureKind::diskFull;
    std::string reason(doing);
    reason.append(": ");
    reason.append(error.text);
    return Failure(kind, where, std::move(reason));
}

}  // namespace kestrin
