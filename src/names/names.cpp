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

FileRef fileIn(std::string_view directory, std::string_view fileName) {
    return FileRef{std::string(fileName), joinPath(directory, fileName), {}};
}

std::string masterFileName(std::span<const char* const> arguments) {
    std::string joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) joined.push_back(' ');
        joined.append(arguments[i]);
    }
    return upperCase(trimLeadingBlanks(joined));
}

}  // namespace kestrin::names
