/*
 * Turns a finished Report into the text a person reads. textReport builds one string from top to
 * bottom: a head, the files or the help or version answer, the values, user record, packers and
 * fields where there are any, then the warnings and how the run ends. The line helpers return
 * their text without a line feed, and textReport adds it. Everything comes from the report, so
 * optional members that belong together must be set together.
 */
#include "text_report.hpp"

#include <algorithm>

#include "display.hpp"

namespace kestrin::inspect {
namespace {

constexpr std::size_t kFileColumn = 14;

// Pads but never cuts: in the 14-wide file column DOOR.SYS gets six blanks, while a name of 14
// characters or more would touch the quoted name after it.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

std::string bytesText(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

std::string fileLine(const FileReport& file) {
    std::string line = "  " + padded(file.file, kFileColumn) + inQuotes(file.name);
    if (!file.place.empty()) line += " (" + file.place + ")";
    const bool output = file.file == "TOMCAT.BBS";
    // For TOMCAT.BBS opened means that it could be created, hence the other wording. The early
    // returns keep size and use off a line that reports a failure.
    if (!file.opened) {
        line += output ? ": cannot be created: " : ": cannot open: ";
        line += file.error;
        if (file.hostPath.empty()) return line;
        return line + " (host path " + escaped(file.hostPath) + ")";
    }
    line += " -> " + (file.hostPath.empty() ? std::string("?") : escaped(file.hostPath));
    if (file.linkTarget)
        line += " (a symbolic link to " + inQuotes(*file.linkTarget) + ", which is replaced, not written)";
    // Tested before the plain output case, which would otherwise hide the warning about writing in
    // place. Both return early, so the output never gets a size or "not used".
    if (output && file.writtenInPlace)
        return line +
               ", would be written in place: its directory does not let this user replace it, so a reader may see it "
               "part-written (nothing is written here)";
    if (output) return line + ", could be created (nothing is written here)";
    if (file.size) line += ", " + bytesText(*file.size);
    if (!file.used) line += ", not used";
    return line;
}

std::string rawText(const ValueReport& value) {
    const std::string& raw = *value.raw;
    // Appended piece by piece: GCC 12 warns (-Wrestrict) of "(" + a temporary.
    std::string text = "(";
    text += bytesText(raw.size());
    text += ": ";
    // Without charactersUsed the bytes are no length-prefixed text and are printed whole. With it,
    // raw must hold at least the length byte, as the sizes below subtract one for it.
    if (!value.charactersUsed) return text + hex(raw, " ") + ")";
    // A length byte, the characters it counts, and how many more follow unused.
    const std::size_t used = std::min(*value.charactersUsed, raw.size() - 1);
    text += hex(raw.substr(0, 1), " ") + " |";
    if (used > 0) {
        text += ' ';
        text += hex(raw.substr(1, used), " ");
    }
    const std::size_t unused = raw.size() - 1 - used;
    if (unused > 0) text += " + " + std::to_string(unused) + " not used";
    return text + ")";
}

std::string valueLine(const ValueReport& value) {
    std::string line = "  " + value.file;
    // A set line needs text set too, and a set offset needs raw, because both are dereferenced
    // without a test.
    if (value.line) line += " line " + std::to_string(*value.line) + ": " + inQuotes(*value.text);
    if (value.offset) line += " offset " + std::to_string(*value.offset) + " " + rawText(value);
    line += " -> " + value.name + " = " + valueText(value.value);
    if (!value.meaning.empty()) line += " (" + value.meaning + ")";
    return line;
}

void section(std::string& out, std::string_view title) {
    out += '\n';
    out += title;
    out += '\n';
}

}  // namespace

std::string valueText(const Value& value) {
    // Value holds either a number or a string, so what is not a number must be a string; a third
    // alternative would make std::get throw.
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    return inQuotes(std::get<std::string>(value));
}

std::string warningLine(const WarningReport& warning) {
    // The other files are known by their short names; the master file's name varies from run to
    // run, so it is quoted as well.
    std::string line = warning.file == "master file" ? "master file " + inQuotes(warning.name) : warning.file;
    if (warning.line) line += " line " + std::to_string(*warning.line);
    if (warning.offset) line += " offset " + std::to_string(*warning.offset);
    return line + ": " + warning.message;
}

std::string textReport(const Report& report) {
    std::string out =
        "kestrin-inspect " + report.version + ": what a run of kestrin would read here, and how it ends\n";
    out += "  current directory: " + escaped(report.directory) + "\n";
    out +=
        "  master file: " + (report.master ? inQuotes(*report.master) : "none named (the run is followed up to it)") +
        "\n";

    // Replaces only the files section; the sections below still depend on their own members. Any
    // answer other than "help" is printed as the version.
    if (report.answered) {
        out += "\nFiles: none; kestrin answers this command line by printing its ";
        out += *report.answered == "help" ? "usage" : "version";
        out += ", and opens no file\n";
    } else {
        section(out, "Files, in the order the run opens them");
        for (const auto& file : report.files) out += fileLine(file) + '\n';
    }

    if (!report.values.empty()) {
        section(out, "Values read");
        for (const auto& value : report.values) out += valueLine(value) + '\n';
    }
    if (report.userRecord) {
        const UserRecordReport& record = *report.userRecord;
        // The product shows the reader where the offset comes from: with a length of 870, record 3
        // starts at 2610. The offset itself is taken from the report, not worked out here.
        out += "  ALLUSERS.DAT record " + std::to_string(record.number) + " starts at offset " +
               std::to_string(record.offset) + " (" + std::to_string(record.number) + " x " +
               bytesText(static_cast<std::uint64_t>(record.length)) + ")";
        if (record.fileSize) out += "; the file has " + bytesText(*record.fileSize);
        // bytesFromFile matters only when pastEnd is set: 0 means wholly past the end, while 300
        // of 870 means partly.
        out += record.pastEnd ? (record.bytesFromFile == 0 ? "; the record lies past the end of the file"
                                                           : "; the record lies partly past the end of the file")
                              : "; the record lies within the file";
        out += '\n';
    }
    if (!report.packers.empty()) {
        section(out, "Packers (TOMCAT.CFG)");
        for (const auto& packer : report.packers)
            out += "  line " + std::to_string(packer.line) + ": " + inQuotes(packer.text) + " -> entry " +
                   std::to_string(packer.entry) + ": key " + inQuotes(std::string(1, packer.key)) + ", name " +
                   inQuotes(packer.name) + '\n';
    }
    if (!report.fields.empty()) {
        section(out, "Field values, as they would be inserted (between brackets)");
        // The brackets make a field's leading and trailing blanks visible.
        for (const auto& field : report.fields)
            out += "  " + padded(field.placeholder, 11) + "[" + escaped(field.text) + "]\n";
    }

    if (report.warnings.empty()) {
        out += "\nWarnings: none\n";
    } else {
        section(out, "Warnings");
        for (const auto& warning : report.warnings) out += "  " + warningLine(warning) + '\n';
    }

    section(out, "Run");
    const RunReport& run = report.run;
    switch (run.result) {
        case Verdict::normal:
            // An unset exit code falls back to 0 here and to 1 for a stop, so the sentence stays
            // whole.
            out += "  kestrin would end normally (exit code " + std::to_string(run.exitCode.value_or(0)) + ")";
            if (run.output)
                out += ", writing " + std::to_string(run.output->lines) +
                       (run.output->lines == 1 ? " line" : " lines") + " (" + bytesText(run.output->bytes) + ") into " +
                       inQuotes(run.output->name);
            out += '\n';
            break;
        case Verdict::stop:
            out += "  kestrin would stop at " + run.stoppedAt.value_or("?") + " (exit code " +
                   std::to_string(run.exitCode.value_or(1)) + ")";
            // After a stop only the bytes left behind are given, without a line count.
            if (run.output) out += ", leaving " + bytesText(run.output->bytes) + " in " + inQuotes(run.output->name);
            out += '\n';
            break;
        case Verdict::reachesMaster:
            out += "  kestrin would get as far as opening the master file (none was named here)\n";
            break;
    }
    // What kestrin would print follows the verdict whichever it was, standard output before
    // standard error.
    if (!run.stdoutLines.empty()) {
        out += "  kestrin would print on standard output:\n";
        for (const auto& line : run.stdoutLines) out += "    " + escaped(line) + '\n';
    }
    if (run.stderrLine) out += "  kestrin would print on standard error:\n    " + escaped(*run.stderrLine) + '\n';
    return out;
}

}  // namespace kestrin::inspect
