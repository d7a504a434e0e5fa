/*
 * Turns a failure into text and records how it ends the run. A guard that catches a Failure on its
 * way up calls locate and stopBy, and both fill in only what is still blank, so an outer guard
 * cannot overwrite an inner one. Once the failure is caught for good, diagnostic sends its file
 * and reason through diagnosticLine and fileAndReason, which escape control bytes. Under exhausted
 * memory, diagnostic and locate give up detail rather than throw.
 */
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

namespace {

// Control bytes as escapes, so that the line stays one line and cannot
// drive the terminal it is shown on.
void appendEscaped(std::string& line, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        // Without the cast, bytes from 128 up would be negative where char is signed, and would be
        // escaped like control bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) {
            line.push_back(c);
            continue;
        }
        line.push_back('\\');
        switch (byte) {
            case '\n': line.push_back('n'); break;
            case '\r': line.push_back('r'); break;
            case '\t': line.push_back('t'); break;
            case 27: line.push_back('e'); break;
            default:
                line.push_back('x');
                // High half first: byte 127 splits into 7 and 15 and is written \x7F.
                line.push_back(kHex[byte >> 4]);
                line.push_back(kHex[byte & 15]);
        }
    }
}

}  // namespace

std::string fileAndReason(const FileRef& file, std::string_view reason) {
    std::string line;
    // The paths appear only along with a short name; without one, the text is the reason alone.
    if (!file.file.empty()) {
        appendEscaped(line, file.file);
        if (!file.path.empty()) {
            line.append(" \"");
            appendEscaped(line, file.path);
            line.push_back('"');
        }
        if (!file.hostPath.empty() && file.hostPath != file.path) {
            line.append(" (");
            appendEscaped(line, file.hostPath);
            line.push_back(')');
        }
        line.append(": ");
    }
    appendEscaped(line, reason);
    return line;
}

std::string diagnosticLine(const FileRef& file, std::string_view reason) {
    return "kestrin: " + fileAndReason(file, reason);
}

std::string Failure::diagnostic() const noexcept {
    try {
        return diagnosticLine(file_, reason_);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

void Failure::stopBy(Ending ending, std::vector<std::string>&& messageTexts) noexcept {
    if (hasEnding()) return;
    ending_ = ending;
    messageTexts_ = std::move(messageTexts);
}

void Failure::locate(std::string_view stage, const FileRef& where) noexcept {
    if (stage_.empty()) stage_ = stage;
    if (!file_.file.empty()) return;
    try {
        file_ = where;
    } catch (const std::bad_alloc&) {
        // Copying several strings can fail halfway; the empty reference replaces the partly copied
        // one, so no mixed names are reported.
        file_ = FileRef{};
    }
}

Failure Failure::outOfMemory(const FileRef* where) noexcept {
    // "out of memory" fits the string's own small buffer: no allocation.
    Failure failure(FailureKind::outOfStringSpace, "out of memory");
    // The stage stays blank here, so that a guard can still name it.
    if (where != nullptr) failure.locate({}, *where);
    return failure;
}

}  // namespace kestrin
