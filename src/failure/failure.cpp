#include "failure/failure.hpp"

#include <new>

namespace kestrin {

std::string_view failureText(FailureKind kind) {
    switch (kind) {
        case FailureKind::illegalFunctionCall: return "Illegal function call";
        case FailureKind::outOfStringSpace: return "Out of string space";
        case FailureKind::permissionDenied: return "Permission denied";
        case FailureKind::pathFileAccess: return "Path/File access error";
        case FailureKind::diskFull: return "Disk full";
        case FailureKind::overflow: return "Overflow";
        case FailureKind::typeMismatch: return "Type mismatch";
        case FailureKind::unprintable: break;
    }
    return "Unprintable error";
}

std::string diagnosticLine(std::string_view file, std::string_view path, std::string_view reason) {
    std::string line = "kestrin: ";
    if (!file.empty()) {
        line.append(file);
        if (!path.empty()) {
            line.append(" \"");
            line.append(path);
            line.push_back('"');
        }
        line.append(": ");
    }
    line.append(reason);
    return line;
}

namespace {

// Empty when no memory is left to form it: the stop must still be carried
// out, and the entry point writes a fixed line instead.
std::string stopDiagnostic(std::string_view file, std::string_view path, std::string_view reason) {
    try {
        return diagnosticLine(file, path, reason);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

Stop stopFor(Stop::Kind kind, std::vector<std::string> messageTexts, const FileRef& where,
             const Failure& failure) {
    const bool own = !failure.file().empty();
    return Stop{kind, std::move(messageTexts),
                stopDiagnostic(own ? failure.file() : where.file, own ? failure.path() : where.path,
                               failure.reason())};
}

Stop stopForMemory(Stop::Kind kind, std::vector<std::string> messageTexts, const FileRef& where) {
    return Stop{kind, std::move(messageTexts), stopDiagnostic(where.file, where.path, "out of memory")};
}

}  // namespace kestrin
