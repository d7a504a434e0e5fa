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

std::string diagnosticLine(const FileRef& file, std::string_view reason) {
    std::string line = "kestrin: ";
    if (!file.file.empty()) {
        line.append(file.file);
        if (!file.path.empty()) {
            line.append(" \"");
            line.append(file.path);
            line.push_back('"');
        }
        if (!file.hostPath.empty() && file.hostPath != file.path) {
            line.append(" (");
            line.append(file.hostPath);
            line.push_back(')');
        }
        line.append(": ");
    }
    line.append(reason);
    return line;
}

std::string Failure::diagnostic() const noexcept {
    try {
        return diagnosticLine(file_, reason_);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

void Failure::stopBy(Ending ending, std::vector<std::string>&& messageTexts) noexcept {
    if (stopped_) return;
    stopped_ = true;
    ending_ = ending;
    messageTexts_ = std::move(messageTexts);
}

void Failure::locate(std::string_view stage, const FileRef& where) noexcept {
    if (stage_.empty()) stage_ = stage;
    if (!file_.file.empty()) return;
    try {
        file_ = where;
    } catch (const std::bad_alloc&) {
        file_ = FileRef{};
    }
}

Failure Failure::outOfMemory(const FileRef* where) noexcept {
    // "out of memory" fits the string's own small buffer: no allocation.
    Failure failure(FailureKind::outOfStringSpace, "out of memory");
    if (where != nullptr) failure.locate({}, *where);
    return failure;
}

}  // namespace kestrin
