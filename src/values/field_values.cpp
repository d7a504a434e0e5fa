/*
 * Turns one caller's decoded settings into the placeholder texts. buildFieldValues picks option
 * words by bit, formats the date, time and counts, and looks up the protocol and packer names.
 * These texts come out in varying lengths, so a final pass over kPlaceholderTable brings each to
 * its width and has to stay last.
 */
#include "values/field_values.hpp"

#include "values/render.hpp"

namespace kestrin {

namespace {

// Ties one bit of optionFlags to the words for its two states. The field is named by a member
// pointer, so a single loop can fill them all.
struct OptionRow {
    std::string FieldValues::*value;
    std::uint16_t mask;
    std::string_view bitClear;
    std::string_view bitSet;
};

// Some options are on by default and a set bit turns them off. Bits 7 to 15
// mean nothing here.
constexpr std::array<OptionRow, 7> kOptionTable = {{
    {&FieldValues::ownMail, 1, "NO ", "YES"},
    {&FieldValues::newFile, 2, "YES", "NO "},
    {&FieldValues::newBull, 4, "YES", "NO "},
    {&FieldValues::format, 8, "QWK", "TXT"},
    {&FieldValues::hangup, 16, "NO ", "YES"},
    {&FieldValues::attach, 32, "NO ", "YES"},
    {&FieldValues::exportMail, 64, "YES", "NO "},
}};

constexpr std::string_view kNone = "NONE";

std::uint8_t dateByte(const std::string& date, std::size_t index) {
    return index < date.size() ? static_cast<std::uint8_t>(date[index]) : 0;
}

// Code 0 and an unknown code both show as NONE.
std::string protocolName(char protocolCode) {
    const ProtocolEntry* entry = findProtocol(protocolCode);
    return entry != nullptr ? fixedField(entry->name, kProtocolNameWidth) : std::string(kNone);
}

std::string packerName(char packerKey, const PackerTable& packers) {
    const PackerEntry* entry = findPacker(packerKey, packers);
    return entry != nullptr ? fixedField(entry->name, kPackerNameWidth) : std::string(kNone);
}

}  // namespace

const ProtocolEntry* findProtocol(char protocolCode) {
    // Plain char may be signed; going through unsigned char keeps byte 200 at 200 instead of -56.
    const int code = static_cast<unsigned char>(protocolCode);
    if (code == 0) return nullptr;
    for (const ProtocolEntry& entry : kProtocolTable)
        if (entry.code == code) return &entry;
    return nullptr;
}

const PackerEntry* findPacker(char packerKey, const PackerTable& packers) {
    if (packerKey == kBlank) return nullptr;
    // The first matching entry wins if a key occurs twice, and case matters.
    for (const PackerEntry& entry : packers)
        if (entry.key == packerKey) return &entry;
    return nullptr;
}

FieldValues buildFieldValues(const UserSettings& user, std::string_view dateFormat, const PackerTable& packers) {
    FieldValues v;
    // For example, flags 9 set bits 1 and 8: ownMail becomes "YES" and format "TXT", while
    // newFile, its bit clear, is "YES" as well.
    for (const OptionRow& option : kOptionTable)
        v.*option.value = std::string((user.optionFlags & option.mask) != 0 ? option.bitSet : option.bitClear);

    // Only the low byte marks "never": every multiple of 256 counts, 0 among them.
    const std::uint8_t low = dateByte(user.lastUseDate, 0);
    if (low == 0) {
        // tcTime stays empty here and ends up as five blanks.
        v.tcDate = "NEVER";
    } else {
        v.tcDate = formatDate(low, dateByte(user.lastUseDate, 1), dateFormat);
        v.tcTime = formatTime(user.lastUseTime);
    }

    v.prot = protocolName(user.protocolCode);
    v.packer = packerName(user.packerKey, packers);
    v.maxConf = formatCount(user.maxConf);
    v.maxDown = formatCount(user.maxDown);
    v.maxAtt = formatCount(user.maxAtt);

    // This cuts as well as pads: 360000 seconds format as "100:00" and become "100:0" at width 5.
    // An empty date, from an unknown format, becomes ten blanks.
    for (const auto& row : kPlaceholderTable) v.*row.value = fixedField(v.*row.value, row.width);
    return v;
}

}  // namespace kestrin
