/*
 * Turns raw bytes into text fit for showing: escapes, hexadecimal digits or UTF-8. Each function
 * builds a new string and leaves its input alone.
 */
#include "display.hpp"

#include "failure/failure.hpp"

namespace kestrin::inspect {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

void appendHex(std::string& out, unsigned char byte) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 15]);
}

}  // namespace

std::string escaped(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    appendEscaped(out, bytes, true);
    return out;
}

std::string inQuotes(std::string_view bytes) {
    std::string out = "\"";
    // Escaping comes first, so the backslash added here before a quote is not itself escaped.
    for (const char c : escaped(bytes)) {
        if (c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string hex(std::string_view bytes, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out.append(separator);
        appendHex(out, static_cast<unsigned char>(bytes[i]));
    }
    return out;
}

std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Compared as a plain char, which may be signed, a byte from 128 up could pass for ASCII.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            // 0xE9 becomes 0xC3 0xA9: its top two bits, then its low six.
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

}  // namespace kestrin::inspect
