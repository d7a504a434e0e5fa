// Failures and stops.
//
// A failing operation throws `Failure`. The stage that armed a stop catches
// it (see stops.hpp) and turns it into a `Stop`; a `Failure` that reaches the
// entry point unconverted is an untrapped failure and gets the failure report.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

// The classes of failure the report can name.
enum class FailureKind {
    illegalFunctionCall,  // a text would exceed the text limit, an argument out of range
    outOfStringSpace,     // memory exhausted
    permissionDenied,     // another program's sharing or locking
    pathFileAccess,       // any other file-system failure
    diskFull,
    overflow,             // a number too large for the text-to-number rule
    typeMismatch,         // a suffix that demands a whole number it is not
    unprintable,          // anything else
};

// The report's wording for each kind ("Illegal function call", ...).
std::string_view failureText(FailureKind kind);

class Failure : public std::exception {
public:
    Failure(FailureKind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
    Failure(FailureKind kind, std::string file, std::string path, std::string reason)
        : kind_(kind), file_(std::move(file)), path_(std::move(path)), reason_(std::move(reason)) {}

    FailureKind kind() const { return kind_; }
    // Which file was involved, if known: its short name and the name as formed.
    const std::string& file() const { return file_; }
    const std::string& path() const { return path_; }
    // Why, in plain words (an OS error text, "fewer than 34 lines", ...).
    const std::string& reason() const { return reason_; }
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    FailureKind kind_;
    std::string file_;
    std::string path_;
    std::string reason_;
};

// Which file a diagnostic is about: the short name used in messages
// ("MAKEWILD.DAT", "master file") and the full name as the program formed it.
struct FileRef {
    std::string file;
    std::string path;
    std::string hostPath = {};  // what the host opened for it, when that differs
};

// One stderr line: "kestrin: FILE: PATH: REASON" (parts that are empty are left out).
std::string diagnosticLine(std::string_view file, std::string_view path, std::string_view reason);

// A stop that ends the run. Thrown by the guards of stops.hpp, caught only by
// the entry point.
struct Stop {
    enum class Kind { openFailure, silent };
    Kind kind;
    // For the open-failure stop: the message as the texts printed on one line.
    std::vector<std::string> messageTexts;
    std::string diagnostic;  // the stderr line, without its line end
};

}  // namespace kestrin
