#include "readers/door_config.hpp"

#include "failure/stops.hpp"
#include "io/text_file.hpp"
#include "names/names.hpp"

namespace kestrin {
namespace {

constexpr std::string_view kKeyword = "PACKER";

// The text without its first character (nothing left of an empty one), then
// without leading blanks.
std::string_view dropFirst(std::string_view t) { return trimLeadingBlanks(t.empty() ? t : t.substr(1)); }

void readAllLines(TextInput& input, DoorConfigRead& read) {
    std::size_t nextEntry = 0;
    for (std::size_t number = 1; !input.atEnd(); ++number) {
        const std::string_view line = input.readLine();
        const std::size_t entry = nextEntry;
        parseDoorConfigLine(line, read.table, nextEntry);
        if (nextEntry != entry) read.lines[entry] = {number, std::string(line)};
    }
    input.close();
}

}  // namespace

void parseDoorConfigLine(std::string_view line, PackerTable& table, std::size_t& nextEntry) {
    line = trimLeadingBlanks(line);
    if (upperCase(line.substr(0, kKeyword.size())) != kKeyword) return;
    // Whatever stands where the separator and the key terminator belong is
    // dropped unseen, so malformed lines give odd keys and names, never errors.
    std::string_view rest = dropFirst(trimLeadingBlanks(line.substr(kKeyword.size())));
    const char key = rest.empty() ? kBlank : upperCase(rest.front());
    rest = dropFirst(dropFirst(rest));
    const std::size_t comma = rest.find(',');
    const std::string_view name =
        comma == std::string_view::npos ? std::string_view() : trimTrailingBlanks(rest.substr(0, comma));
    if (nextEntry >= table.size()) return;
    table[nextEntry].key = key;
    table[nextEntry].name = fixedField(name, kPackerNameWidth);
    ++nextEntry;
}

DoorConfigRead loadDoorConfig(platform::Os& os, const std::string& configDir, std::string_view configDirFrom) {
    DoorConfigRead read;
    read.file = names::fileIn("", kDoorConfigName);
    // Not in the current directory (or not usable there): the copy in the
    // configuration directory is tried instead, without a word.
    {
        TextInput local(os, read.file, LineEnds::any, TextInput::IfPresent{});
        if (local.isOpen()) {
            read.file = local.where();  // with the host path it was found at
            attributingFailuresTo(read.file, [&] { readAllLines(local, read); });
            return read;
        }
    }
    read.file = names::fileIn(configDir, kDoorConfigName, configDirFrom);
    attributingFailuresTo(read.file, [&] {
        TextInput shared(os, read.file, LineEnds::any);
        read.file = shared.where();
        readAllLines(shared, read);
    });
    return read;
}

}  // namespace kestrin
