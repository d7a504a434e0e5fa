/*
 * Collects up to 34 lines from an open text input and turns four of them into two integers and two
 * directory texts. Loading stores the lines in the caller's record first, then decodes them, then
 * closes the input, so a failed decode still leaves the lines there. Decoding checks that a line
 * exists before using it, and numbers are rounded before their range is checked.
 */
#include "readers/drop_file.hpp"

#include <charconv>
#include <cmath>

#include "failure/failure.hpp"
#include "text/number.hpp"

namespace kestrin {
namespace {

std::string numberText(double value) {
    char digits[32];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

// To the nearest integer, an exact half going to the even neighbour;
// independent of the floating-point rounding mode.
double roundHalfToEven(double value) {
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction < 0.5) return below;
    if (fraction > 0.5) return below + 1;
    // An even floor wins the tie: 2.5 gives 2, 3.5 gives 4, and -2.5, whose floor is -3, gives -2.
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

void requireLine(std::span<const std::string> lines, std::size_t number) {
    if (lines.size() >= number) return;
    std::string reason = "fewer than 34 lines: the data ends after line " + std::to_string(lines.size());
    if (const std::string_view note = shortFormNote(lines.size()); !note.empty()) {
        reason.append(" (");
        reason.append(note);
        reason.push_back(')');
    }
    throw Failure(FailureKind::pathFileAccess, std::move(reason));
}

// The line's number, rounded; Failure when it cannot be converted or lies
// outside minimum to maximum.
double lineNumber(std::span<const std::string> lines, std::size_t number, double minimum, double maximum) {
    const std::string where = "line " + std::to_string(number) + ": ";
    double value;
    try {
        value = roundHalfToEven(textToNumber(lines[number - 1]));
    } catch (const Failure& failure) {
        throw Failure(failure.kind(), where + failure.reason());
    }
    if (!(value >= minimum && value <= maximum))
        throw Failure(FailureKind::overflow, where + "value " + numberText(value) + " out of range " +
                                                 numberText(minimum) + " to " + numberText(maximum));
    return value;
}

}  // namespace

std::string_view shortFormNote(std::size_t lineCount) {
    if (lineCount != kShortFormLines) return {};
    return "the short form of DOOR.SYS: kestrin needs lines 33 and 34, which only the long form has";
}

DropFileInfo decodeDropFile(std::span<const std::string> lines) {
    DropFileInfo info;
    requireLine(lines, kConferenceLine);
    info.conferenceNumber = static_cast<std::int16_t>(lineNumber(lines, kConferenceLine, -32768.0, 32767.0));
    requireLine(lines, kUserRecordLine);
    info.userRecordNumber = static_cast<std::int32_t>(lineNumber(lines, kUserRecordLine, -2147483648.0, 2147483647.0));
    requireLine(lines, kConfigDirLine);
    info.userFileDir = lines[kUserFileDirLine - 1];
    info.configDir = lines[kConfigDirLine - 1];
    return info;
}

void loadDropFile(TextInput& input, DropFileRead& read) {
    read.file = input.where();
    while (read.lines.size() < kDropFileLines && !input.atEnd()) read.lines.emplace_back(input.readLine());
    // Stays false if a read throws; a decoding failure below leaves it true.
    read.linesEnded = true;
    read.info = decodeDropFile(read.lines);
    input.close();
}

}  // namespace kestrin
