// DOOR.SYS, the drop file the BBS writes for the caller on line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/os.hpp"
#include "text/text.hpp"

namespace kestrin {

struct DropFileInfo {
    std::int16_t conferenceNumber = 0;  // line 24
    std::int32_t userRecordNumber = 0;  // line 26
    Text userFileDir;                   // line 33, exactly as read
    Text configDir;                     // line 34, exactly as read
};

inline constexpr std::size_t kDropFileLines = 34;

// Builds the record from the lines that could be read (up to 34), in the
// order the lines are used. Failure for too few lines, a number that cannot
// be converted, or one out of its range.
DropFileInfo decodeDropFile(std::span<const Text> lines);

// Reads DOOR.SYS from the current directory; ends the run by its stops.
DropFileInfo readDropFile(platform::Os& os);

}  // namespace kestrin
