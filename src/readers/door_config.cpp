#include "readers/door_config.hpp"

#include <new>
#include <optional>

#include "names/names.hpp"
#include "io/binary_file.hpp"
#include "failure/stops.hpp"
#include "io/text_file.hpp"

namespace kestrin {
namespace {

constexpr std::string_view kFileName = "TOMCAT.CFG";
constexpr std::string_view kKeyword = "PACKER";

// The text without its first character (nothing left of an empty one), then
// without leading blanks.
std::string_view dropFirst(std::string_view t) {
    return trimLeadingBlanks(t.empty() ? t : t.substr(1));
}

void readAllLines(TextInput& input, PackerTable& table) {
    std::size_t nextEntry = 0;
    while (!input.atEnd()) parseDoorConfigLine(input.readLine(), table, nextEntry);
    input.close();
}

}  // namespace

void parseDoorConfigLine(std::string_view line, PackerTable& table, std::size_t& nextEntry) {
    line = trimLeadingBlanks(line);
    if (upperCase(leftPart(line, kKeyword.size())) != kKeyword) return;
    // Whatever stands where the separator and the key terminator belong is
    // dropped unseen, so malformed lines give odd keys and names, never errors.
    std::string_view rest = dropFirst(trimLeadingBlanks(restFrom(line, kKeyword.size() + 1)));
    const char key = rest.empty() ? kBlank : upperCase(rest.front());
    rest = dropFirst(dropFirst(rest));
    const std::size_t comma = search(rest, ",");
    const std::string_view name = comma == 0 ? std::string_view() : trimTrailingBlanks(leftPart(rest, comma - 1));
    if (nextEntry >= table.size()) return;
    table[nextEntry].key = key;
    table[nextEntry].name = fixedField(name, kPackerNameWidth);
    ++nextEntry;
}

PackerTable readDoorConfig(platform::Os& os, const Text& configDir) {
    PackerTable table;
    const std::vector<std::string> message{"Unable to open TOMCAT.CFG"};
    const FileRef local = names::fileIn("", kFileName);
    std::optional<TextInput> input;
    // Not in the current directory (or not usable there): the copy in the
    // configuration directory is tried instead, without a word.
    try {
        input.emplace(os, local, LineEnds::any, TextInput::MayBeMissing{});
        if (!input->isOpen()) input.reset();
    } catch (const std::bad_alloc&) {
    }
    if (input) {
        underOpenFailureStop(message, local, [&] { readAllLines(*input, table); });
        return table;
    }
    const FileRef shared = names::fileIn(configDir, kFileName);
    underOpenFailureStop(message, shared, [&] {
        input.emplace(os, shared, LineEnds::any);
        readAllLines(*input, table);
    });
    return table;
}

}  // namespace kestrin
