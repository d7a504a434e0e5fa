// How each fuzz target reads its input, and how the seed writer builds one:
// both sides use these, so seeds always mean what they were written to mean.
// Every decoder accepts any bytes; a short input is padded with zeros.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "text/text.hpp"
#include "values/field_values.hpp"

namespace kestrin::fuzz {

// Takes bytes from the front of the input.
class Bytes {
public:
    explicit Bytes(std::string_view data) : data_(data) {}
    std::uint8_t byte() {
        if (data_.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(data_.front());
        data_.remove_prefix(1);
        return b;
    }
    std::uint16_t word() {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    // Exactly n bytes, zeros where the input has run out.
    std::string take(std::size_t n) {
        std::string r(data_.substr(0, n));
        data_.remove_prefix(r.size());
        r.resize(n, '\0');
        return r;
    }
    std::string_view rest() const { return data_; }

private:
    std::string_view data_;
};

inline void putWord(std::string& out, std::uint16_t w) {
    out.push_back(static_cast<char>(w & 0xFF));
    out.push_back(static_cast<char>(w >> 8));
}

// A run of a repeated pattern inserted into the data, so that short inputs
// can reach lines near the text limit and the 64 KiB read block edge.
struct Fill {
    std::uint16_t at = 0;   // insertion point, cut to the data's length
    std::uint8_t code = 0;  // 0: no run
    std::string pattern;    // up to 4 bytes; empty: no run
    // Encoded: [at, 2 bytes][code][0xF0 | pattern length][pattern, 4 bytes].

    // Lengths just around the text limit, or (bit 7) around 64 KiB.
    std::size_t length() const {
        if (code == 0 || pattern.empty()) return 0;
        const std::size_t base = (code & 0x80) ? 65536 : kTextLimit;
        return base - 48 + (code & 0x7F) % 96;
    }
    std::string apply(std::string_view data) const {
        const std::size_t n = length();
        const std::size_t where = std::min<std::size_t>(at, data.size());
        std::string r(data.substr(0, where));
        r.reserve(data.size() + n);
        while (r.size() < where + n) r.append(pattern, 0, std::min(pattern.size(), where + n - r.size()));
        r.append(data.substr(where));
        return r;
    }
    static Fill decode(Bytes& in) {
        Fill f;
        f.at = in.word();
        f.code = in.byte();
        // Rare under blind mutation, so that most inputs stay small.
        const std::uint8_t marker = in.byte();
        const std::size_t patternLength = (marker & 0xF0) == 0xF0 ? (marker & 0x0F) % 5 : 0;
        std::string p = in.take(4);
        f.pattern = p.substr(0, patternLength);
        return f;
    }
    void encode(std::string& out) const {
        putWord(out, at);
        out.push_back(static_cast<char>(code));
        out.push_back(static_cast<char>(pattern.empty() ? 0 : 0xF0 | pattern.size()));
        std::string p = pattern;
        p.resize(4, '\0');
        out += p;
    }
};

// fuzz_text_input: [read schedule][fill][file bytes].
struct TextInputCase {
    std::uint8_t readSchedule = 0;  // see MemoryOs::cutReads
    Fill fill;
    std::string data;

    std::string file() const { return fill.apply(data); }
    static TextInputCase decode(std::string_view input) {
        Bytes in(input);
        TextInputCase c;
        c.readSchedule = in.byte();
        c.fill = Fill::decode(in);
        c.data = std::string(in.rest());
        return c;
    }
    std::string encode() const {
        std::string out;
        out.push_back(static_cast<char>(readSchedule));
        fill.encode(out);
        return out + data;
    }
};

// fuzz_expand: [fill][the fourteen values, each exactly its width][line].
struct ExpandCase {
    Fill fill;
    FieldValues values;
    std::string line;

    static constexpr std::size_t valueBytes() {
        std::size_t n = 0;
        for (const auto& row : kPlaceholderTable) n += row.width;
        return n;
    }
    std::string fullLine() const { return fill.apply(line); }
    static ExpandCase decode(std::string_view input) {
        Bytes in(input);
        ExpandCase c;
        c.fill = Fill::decode(in);
        for (const auto& row : kPlaceholderTable) c.values.*row.value = in.take(row.width);
        c.line = std::string(in.rest());
        return c;
    }
    std::string encode() const {
        std::string out;
        fill.encode(out);
        for (const auto& row : kPlaceholderTable) out += fixedField(values.*row.value, row.width);
        return out + line;
    }
};

// fuzz_binary: the byte fields the three binary readers hand to their
// decoders, one after the other, then a conference number and a user
// record number.
struct BinaryCase {
    static constexpr std::size_t kSlots = 2;
    static constexpr std::size_t kFormat = 41;
    static constexpr std::size_t kConferenceDir = 68;
    static constexpr std::size_t kUserRecord = 870;

    std::string slots, format, conferenceDir, userRecord;
    std::int16_t conferenceNumber = 0;
    std::int32_t userRecordNumber = 0;

    static BinaryCase decode(std::string_view input) {
        Bytes in(input);
        BinaryCase c;
        c.slots = in.take(kSlots);
        c.format = in.take(kFormat);
        c.conferenceDir = in.take(kConferenceDir);
        c.userRecord = in.take(kUserRecord);
        c.conferenceNumber = static_cast<std::int16_t>(in.word());
        const std::uint32_t low = in.word();
        c.userRecordNumber = static_cast<std::int32_t>(low | (std::uint32_t{in.word()} << 16));
        return c;
    }
    std::string encode() const {
        std::string out = slots;
        out.resize(kSlots, '\0');
        std::string f = format, d = conferenceDir, u = userRecord;
        f.resize(kFormat, '\0');
        d.resize(kConferenceDir, '\0');
        u.resize(kUserRecord, '\0');
        out += f + d + u;
        putWord(out, static_cast<std::uint16_t>(conferenceNumber));
        putWord(out, static_cast<std::uint16_t>(static_cast<std::uint32_t>(userRecordNumber) & 0xFFFF));
        putWord(out, static_cast<std::uint16_t>(static_cast<std::uint32_t>(userRecordNumber) >> 16));
        return out;
    }
};

// fuzz_copy: a whole run whose master file comes from the input:
// [read schedule][fill][packer name, 30 bytes][date format, 40 bytes][master bytes].
struct CopyCase {
    std::uint8_t readSchedule = 0;
    Fill fill;
    std::string packerName;  // bytes TOMCAT.CFG cannot carry are replaced
    std::string dateFormat;
    std::string master;

    std::string masterFile() const { return fill.apply(master); }
    static CopyCase decode(std::string_view input) {
        Bytes in(input);
        CopyCase c;
        c.readSchedule = in.byte();
        c.fill = Fill::decode(in);
        c.packerName = in.take(30);
        c.dateFormat = in.take(40);
        c.master = std::string(in.rest());
        return c;
    }
    std::string encode() const {
        std::string out;
        out.push_back(static_cast<char>(readSchedule));
        fill.encode(out);
        std::string p = packerName, d = dateFormat;
        p.resize(30, ' ');
        d.resize(40, ' ');
        return out + p + d + master;
    }
};

}  // namespace kestrin::fuzz
