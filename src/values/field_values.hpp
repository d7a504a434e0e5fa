// The fourteen placeholder texts for one caller.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "readers/door_config.hpp"
#include "readers/user_record.hpp"
#include "text/text.hpp"

namespace kestrin {

// One text per placeholder, each exactly its table width once built.
struct FieldValues {
    std::string tcDate, tcTime, prot, packer, maxConf, maxDown, maxAtt;
    std::string ownMail, newFile, newBull, hangup, attach, exportMail, format;
};

struct PlaceholderRow {
    std::string_view token;
    std::size_t width;
    std::string FieldValues::*value;
};

// Processed in this order by the expansion; every value is exactly `width` long.
inline constexpr std::array<PlaceholderRow, 14> kPlaceholderTable = {{
    {"@TCDATE@", 10, &FieldValues::tcDate},
    {"@TCTIME@", 5, &FieldValues::tcTime},
    {"@PROT@", 12, &FieldValues::prot},
    {"@PACKER@", 30, &FieldValues::packer},
    {"@MAXCONF@", 5, &FieldValues::maxConf},
    {"@MAXDOWN@", 5, &FieldValues::maxDown},
    {"@MAXATT@", 5, &FieldValues::maxAtt},
    {"@OWNMAIL@", 3, &FieldValues::ownMail},
    {"@NEWFILE@", 3, &FieldValues::newFile},
    {"@NEWBULL@", 3, &FieldValues::newBull},
    {"@HANGUP@", 3, &FieldValues::hangup},
    {"@ATTACH@", 3, &FieldValues::attach},
    {"@EXPORT@", 3, &FieldValues::exportMail},
    {"@FORMAT@", 3, &FieldValues::format},
}};

inline constexpr std::size_t kProtocolNameWidth = 10;

struct ProtocolEntry {
    std::int16_t code;
    std::string_view name;  // shown in a 10-wide field
};

// Searched in order; code 0 is never looked up, so its row only names the default.
inline constexpr std::array<ProtocolEntry, 10> kProtocolTable = {{
    {0, "NONE"},
    {1, "Select"},
    {2, "Xmodem"},
    {3, "Xmodem/CRC"},
    {4, "Ymodem"},
    {5, "Ymodem/G"},
    {6, "Xmodem/1K"},
    {7, "Xmodem/1KG"},
    {8, "Kermit"},
    {9, "Zmodem"},
}};

// The caller's settings as the fourteen texts, each exactly its table width.
// A last-use day number whose low byte is 0 counts as never used.
FieldValues buildFieldValues(const UserSettings& user, std::string_view dateFormat, const PackerTable& packers);

// The protocol a code stands for; nullptr for 0 (none chosen) or an unknown code.
const ProtocolEntry* findProtocol(char protocolCode);
// The packer a key stands for; nullptr for a blank key (none chosen: unfilled
// entries have blank keys, so it is never looked up) or a key not in the table.
const PackerEntry* findPacker(char packerKey, const PackerTable& packers);

}  // namespace kestrin
