#include "names/names.hpp"

#include "text/text.hpp"

namespace kestrin::names {

std::string joinPath(std::string_view directory, std::string_view fileName) {
    std::string joined;
    joined.reserve(directory.size() + fileName.size());
    joined.append(directory);
    joined.append(fileName);
    return joined;
}

FileRef fileIn(std::string_view directory, std::string_view fileName, std::string_view directoryFrom) {
    return FileRef{std::string(fileName), joinPath(directory, fileName), {}, directoryNote(directory, directoryFrom)};
}

bool endsAsDirectory(std::string_view directory) {
    if (directory.empty()) return true;
    const char last = directory.back();
    return last == '\\' || last == '/' || (directory.size() == 2 && last == ':');
}

std::string directoryNote(std::string_view directory, std::string_view directoryFrom) {
    if (directoryFrom.empty() || endsAsDirectory(directory)) return {};
    std::string note = "the directory \"";
    note.append(directory);
    note.append("\" from ");
    note.append(directoryFrom);
    note.append(" does not end with a separator");
    return note;
}

std::string masterFileName(std::string_view commandTail) { return upperCase(trimLeadingBlanks(commandTail)); }

Request requestOf(std::string_view masterName) {
    if (masterName == "--HELP" || masterName == "/?") return Request::help;
    if (masterName == "--VERSION") return Request::version;
    return Request::run;
}

std::string joinArguments(std::span<const char* const> arguments) {
    std::string joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) joined.push_back(' ');
        joined.append(arguments[i]);
    }
    return joined;
}

}  // namespace kestrin::names
