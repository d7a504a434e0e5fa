// What kestrin-inspect found, as one plain record: the text report and the
// JSON document are both printed from it, so they cannot disagree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrin::inspect {

// A file the run opens (or, for TOMCAT.BBS, would create).
struct FileReport {
    std::string file;      // short name: DOOR.SYS, ..., TOMCAT.BBS, "master file"
    std::string name;      // as the program forms it
    std::string hostPath;  // what it resolved to on this host; empty when not known
    bool opened = false;   // TOMCAT.BBS: whether it could be created
    std::optional<std::uint64_t> size;
    std::string error;                      // why it could not be opened
    std::string place;                      // TOMCAT.CFG only: "current directory" or "configuration directory"
    bool used = false;                      // its contents were read for the run
    std::optional<std::string> linkTarget;  // TOMCAT.BBS: the symbolic link it is, replaced, never written
    bool writtenInPlace = false;            // TOMCAT.BBS: written where it is, not replaced
};

using Value = std::variant<std::int64_t, std::string>;

// One value read, with where it came from: a line of a text file, or bytes
// at an offset of a binary file.
struct ValueReport {
    std::string name;  // the program's own name for it: conferenceNumber, ...
    std::string file;
    std::optional<std::size_t> line;
    std::optional<std::string> text;  // the whole line
    std::optional<std::int64_t> offset;
    std::optional<std::string> raw;  // the bytes read there
    Value value;
    std::string meaning;  // a word on what the value stands for, or empty
    // For a length-prefixed text in `raw`: how many of its characters count.
    std::optional<std::size_t> charactersUsed;
};

struct PackerReport {
    std::size_t entry = 0;  // 1 to 6
    std::size_t line = 0;
    std::string text;  // the PACKER line
    char key = ' ';
    std::string name;  // without its padding
};

struct FieldReport {
    std::string placeholder;
    std::size_t width = 0;
    std::string text;  // exactly `width` characters
};

struct WarningReport {
    std::string kind;  // stable words, listed in kestrin-inspect(1)
    std::string file;
    std::string name;
    std::optional<std::size_t> line;
    std::optional<std::int64_t> offset;
    std::string message;
    std::vector<std::size_t> alsoOnLines = {};  // a master file warning's other lines
};

struct UserRecordReport {
    std::int64_t number = 0;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::optional<std::uint64_t> fileSize;
    std::size_t bytesFromFile = 0;  // of the 870 read
    bool pastEnd = false;           // some or all of them lie past the end of the file
};

struct OutputReport {
    std::string name;
    std::string hostPath;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
};

enum class Verdict {
    normal,         // the run would end normally
    stop,           // the run would stop
    reachesMaster,  // no master file was named; the run would get as far as opening it
};

struct RunReport {
    Verdict result = Verdict::normal;
    std::optional<int> exitCode;  // none for reachesMaster: it depends on the master file
    std::vector<std::string> stdoutLines;
    std::optional<std::string> stderrLine;
    std::optional<std::string> stoppedAt;  // the short name of the file whose step ends the run
    std::optional<OutputReport> output;
};

struct Report {
    std::string version;
    std::string directory;  // the current directory
    std::optional<std::string> master;
    // "help" or "version" where the command tail asks kestrin only for that:
    // it prints it and opens no file.
    std::optional<std::string> answered;
    std::vector<FileReport> files;
    std::vector<ValueReport> values;
    std::vector<PackerReport> packers;
    std::optional<UserRecordReport> userRecord;
    std::vector<FieldReport> fields;
    std::vector<WarningReport> warnings;
    RunReport run;
    std::optional<std::string> standardOutputRead;  // a file read that is standard output: nothing may be printed
};

}  // namespace kestrin::inspect
