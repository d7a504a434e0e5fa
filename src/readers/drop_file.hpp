// DOOR.SYS, the drop file the BBS writes for the caller on line.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "failure/failure.hpp"
#include "io/text_file.hpp"
#include "text/text.hpp"

namespace kestrin {

inline constexpr std::string_view kDropFileName = "DOOR.SYS";

// The lines used, counted from 1.
inline constexpr std::size_t kConferenceLine = 24;
inline constexpr std::size_t kUserRecordLine = 26;
inline constexpr std::size_t kUserFileDirLine = 33;
inline constexpr std::size_t kConfigDirLine = 34;
inline constexpr std::size_t kDropFileLines = 34;   // no more are read
inline constexpr std::size_t kShortFormLines = 31;  // the form without lines 32 on

// What a DOOR.SYS of `lineCount` lines is, when that is the short form that
// cannot carry lines 33 and 34; else empty.
std::string_view shortFormNote(std::size_t lineCount);

struct DropFileInfo {
    std::int16_t conferenceNumber = 0;  // line 24
    std::int32_t userRecordNumber = 0;  // line 26
    std::string userFileDir;            // line 33, exactly as read
    std::string configDir;              // line 34, exactly as read
};

// Builds the record from the lines that could be read (up to 34), in the
// order the lines are used. Failure for too few lines, a number that cannot
// be converted, or one out of its range.
DropFileInfo decodeDropFile(std::span<const std::string> lines);

// What was read, and from where.
struct DropFileRead {
    FileRef file;
    std::vector<std::string> lines;  // line 1 first, at most 34
    bool linesEnded = false;         // reading stopped at line 34 or the end of the data, not at a failure
    DropFileInfo info;
};

// The lines of an open DOOR.SYS, decoded before the file is closed, so that a
// bad number is what ends the run. Failure as decodeDropFile, or on a read
// error; `read` keeps the lines read before it.
void loadDropFile(TextInput& input, DropFileRead& read);

}  // namespace kestrin
