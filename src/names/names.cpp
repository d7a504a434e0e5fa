/*
 * Forms file names by plain joining and judges, beside each name, whether the directory text it
 * came from looks wrong. A directory text passes through fileIn(), which stores the joined name
 * together with the note from directoryNote(); that note draws on endsAsDirectory() and
 * otherFormHint(). Command-line text goes from joinArguments() through masterFileName() to
 * requestOf(), which relies on the upper-casing done before it. Nothing here touches the file
 * system or keeps state.
 */
#include "names/names.hpp"

#include "text/text.hpp"

namespace kestrin::names {
namespace {

// directoryNote() compares oddityOf()'s answer with this text, so both must use the one constant.
constexpr std::string_view kLikeAComment = "looks like a comment";

// What no directory of a drop file's own form holds: a comment line's `;`
// first, or a blank anywhere, which DOS names never hold.
std::string_view oddityOf(std::string_view directory) {
    // Tested before blanks: "; my path" holds blanks too, but must count as a comment.
    if (trimLeadingBlanks(directory).starts_with(';')) return kLikeAComment;
    if (directory.find_first_of(" \t") != std::string_view::npos) return "holds blanks";
    return {};
}

}  // namespace

std::string concatenated(std::string_view directory, std::string_view fileName) {
    std::string joined;
    joined.reserve(directory.size() + fileName.size());
    joined.append(directory);
    joined.append(fileName);
    return joined;
}

FileRef fileIn(std::string_view directory, std::string_view fileName, std::string_view directoryFrom) {
    return FileRef{
        std::string(fileName), concatenated(directory, fileName), {}, directoryNote(directory, directoryFrom)};
}

bool endsAsDirectory(std::string_view directory) {
    if (directory.empty()) return true;
    const char last = directory.back();
    // "C:" plus "A.TXT" stays relative to the drive's current directory; a separator would move it
    // to the root.
    return last == '\\' || last == '/' || (directory.size() == 2 && last == ':');
}

std::string otherFormHint(std::string_view directory, std::string_view file) {
    const std::string_view oddity = oddityOf(directory);
    if (oddity.empty()) return {};
    std::string hint(oddity);
    hint.append(": ");
    hint.append(file);
    hint.append(" may be of another form");
    return hint;
}

std::string directoryNote(std::string_view directory, std::string_view directoryFrom) {
    if (directoryFrom.empty()) return {};
    const std::string hint = otherFormHint(directory, directoryFrom.substr(0, directoryFrom.find(' ')));
    // A comment is no directory at all, whatever it ends with.
    const bool unended = !endsAsDirectory(directory) && oddityOf(directory) != kLikeAComment;
    if (hint.empty() && !unended) return {};
    std::string note = "the directory \"";
    note.append(directory);
    note.append("\" from ");
    note.append(directoryFrom);
    if (unended) note.append(" does not end with a separator");
    // `C:\MY BBS` has both faults, so the two phrases are joined by "and".
    if (unended && !hint.empty()) note.append(" and");
    if (!hint.empty()) note.append(" " + hint);
    return note;
}

std::string unmappedDriveText(char drive) {
    // Braces give the two characters; parentheses would take the first as a repeat count.
    const std::string letter{upperCase(drive), ':'};
    return "drive " + letter + " is not mapped (map it to the BBS's folder with subst " + letter +
           " FOLDER, or connect a network drive as " + letter + ")";
}

std::string masterFileName(std::string_view commandTail) { return upperCase(trimLeadingBlanks(commandTail)); }

Request requestOf(std::string_view masterName) {
    // Windows shells leave the blank before a redirection in the tail.
    masterName = trimTrailingBlanks(masterName);
    // A lower-case "--help" not passed through masterFileName() would be a run.
    if (masterName == "--HELP" || masterName == "/?") return Request::help;
    if (masterName == "--VERSION") return Request::version;
    return Request::run;
}

std::string joinArguments(std::span<const char* const> arguments) {
    std::string joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // An empty argument still gets its blank: "A", "", "B" gives two blanks between A and B.
        if (i > 0) joined.push_back(' ');
        joined.append(arguments[i]);
    }
    return joined;
}

}  // namespace kestrin::names
