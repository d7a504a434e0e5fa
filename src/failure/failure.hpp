// Failure, the one exception for every way a run can end other than normally.
// The guards of stops.hpp mark it on its way up with how the run ends (the
// innermost wins); the one catch in run() turns it into the console lines,
// the stderr line and the exit code.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The classes of failure the report can name.
enum class FailureKind {
    illegalFunctionCall,  // a text would exceed the text limit, an argument out of range
    outOfStringSpace,     // memory exhausted
    permissionDenied,     // another program's sharing or locking
    pathFileAccess,       // any other file-system failure
    diskFull,
    overflow,      // a number too large for the text-to-number rule
    typeMismatch,  // a suffix that demands a whole number it is not
    unprintable,   // anything else
};

// The report's wording for each kind ("Illegal function call", ...).
std::string_view failureText(FailureKind kind);

// How the run ends, and so what the console shows.
enum class Ending {
    untrapped,    // no stop was armed: the failure report
    openFailure,  // the file's "Unable to open ..." message
    silent,       // nothing more on the console
    usage,        // no master file name: the usage lines
    console,      // standard output could not be written; the run was complete
    stopped,      // a signal asked the run to stop: nothing more on the console
};

// Which file a diagnostic is about: the short name used in messages
// ("MAKEWILD.DAT", "master file"), the full name as the program formed it,
// and the host path tried for it where that differs.
struct FileRef {
    std::string file;
    std::string path;
    std::string hostPath = {};
    // Said after the reason when the file cannot be opened: what may be
    // wrong with how its name was formed.
    std::string openNote = {};
};

// One stderr line: `kestrin: FILE "PATH" (HOST): REASON`; empty parts are
// left out, and bytes below 32 and 127 are written as \n, \r, \t, \e or
// \xHH, so that the line is always one line.
std::string diagnosticLine(const FileRef& file, std::string_view reason);
// The same without the program's name in front, for what is appended to such
// a line.
std::string fileAndReason(const FileRef& file, std::string_view reason);

class Failure : public std::exception {
public:
    Failure(FailureKind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
    Failure(FailureKind kind, FileRef file, std::string reason)
        : kind_(kind), file_(std::move(file)), reason_(std::move(reason)) {}

    FailureKind kind() const { return kind_; }
    // Empty when the failing operation did not know its file; the guard
    // around it fills it in.
    const FileRef& file() const { return file_; }
    // Why, in plain words (an OS error text, "fewer than 34 lines", ...).
    const std::string& reason() const { return reason_; }
    const char* what() const noexcept override { return reason_.c_str(); }

    Ending ending() const { return ending_; }
    int exitCode() const { return ending_ == Ending::usage ? kExitUsage : kExitFailure; }
    // For the open-failure stop: the texts of its message, printed as one line.
    const std::vector<std::string>& messageTexts() const { return messageTexts_; }
    // Where the run was, for the failure report's location ("template expansion").
    std::string_view stage() const { return stage_; }
    // The stderr line, or empty when no memory was left to form it.
    std::string diagnostic() const noexcept;

    // Called by the guards; the first call of each kind wins, so the
    // innermost guard decides.
    void stopBy(Ending ending, std::vector<std::string>&& messageTexts) noexcept;
    void locate(std::string_view stage, const FileRef& where) noexcept;
    // Whether an ending other than the report is marked: a stop, usage or console.
    bool hasEnding() const { return ending_ != Ending::untrapped; }

    // A failure for exhausted memory, formed without needing memory of its own
    // where possible (the file is left out when it cannot be copied).
    static Failure outOfMemory(const FileRef* where) noexcept;

private:
    FailureKind kind_;
    FileRef file_;
    std::string reason_;
    Ending ending_ = Ending::untrapped;
    std::vector<std::string> messageTexts_;
    std::string_view stage_;
};

}  // namespace kestrin
