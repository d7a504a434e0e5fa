// TOMCAT.CFG, the mail door's text configuration: the packers on offer.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "failure/failure.hpp"
#include "platform/os.hpp"
#include "text/text.hpp"

namespace kestrin {

inline constexpr std::string_view kDoorConfigName = "TOMCAT.CFG";
inline constexpr std::size_t kPackerNameWidth = 30;

struct PackerEntry {
    char key = kBlank;  // a to z stored upper-cased; blank when no line filled it
    std::string name = std::string(kPackerNameWidth, kBlank);  // always 30 characters
};

using PackerTable = std::array<PackerEntry, 6>;

// Adds one line of TOMCAT.CFG to the table. `nextEntry` is the entry the
// next packer line fills (0 to 6; 6 means the table is full); it moves on
// when the line filled one.
void parseDoorConfigLine(std::string_view line, PackerTable& table, std::size_t& nextEntry);

// The line that filled a table entry.
struct PackerLine {
    std::size_t number = 0;  // counted from 1; 0: no line filled the entry
    std::string text;        // as read
};

struct DoorConfigRead {
    FileRef file;  // the TOMCAT.CFG that was read
    PackerTable table;
    std::array<PackerLine, std::tuple_size_v<PackerTable>> lines;  // by entry
};

// Reads TOMCAT.CFG from the current directory, else from configDir (read
// from `configDirFrom`); Failure, naming the file that failed, when neither
// can be opened or reading the one opened fails.
DoorConfigRead loadDoorConfig(platform::Os& os, const std::string& configDir, std::string_view configDirFrom = {});

}  // namespace kestrin
