// DOOR.SYS of any bytes: the lines as the reader takes them, decoded; and the
// whole reader, which must agree with the decoder or end the run by a stop.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/host_files.hpp"
#include "failure/failure.hpp"
#include "fuzz_support.hpp"
#include "io/text_file.hpp"
#include "readers/drop_file.hpp"
#include "support/memory_os.hpp"
#include "text/number.hpp"

namespace {

using namespace kestrin;

// The line's number as the decoder must take it, or nothing when it may not.
std::optional<double> expectedNumber(const std::string& line, double low, double high) {
    double v;
    try {
        v = std::nearbyint(textToNumber(line));  // ties to even in the default mode
    } catch (const Failure&) {
        return std::nullopt;
    }
    if (!(v >= low && v <= high)) return std::nullopt;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    testing::MemoryOs os;
    os.files["DOOR.SYS"] = file;

    std::vector<std::string> lines;
    bool unreadable = false;
    try {
        TextInput input(os, FileRef{"DOOR.SYS", "DOOR.SYS"}, LineEnds::any);
        while (lines.size() < kDropFileLines && !input.atEnd()) lines.emplace_back(input.readLine());
        input.close();
    } catch (const Failure& failure) {
        FUZZ_CHECK(failure.kind() == FailureKind::illegalFunctionCall);
        unreadable = true;
    }
    FUZZ_CHECK(os.openCount() == 0);

    std::optional<DropFileInfo> decoded;
    if (!unreadable) {
        try {
            decoded = decodeDropFile(lines);
        } catch (const Failure& failure) {
            const FailureKind k = failure.kind();
            FUZZ_CHECK(k == FailureKind::pathFileAccess || k == FailureKind::overflow ||
                       k == FailureKind::typeMismatch);
        }
        std::optional<double> conference, record;
        if (lines.size() >= 24) conference = expectedNumber(lines[23], -32768.0, 32767.0);
        if (lines.size() >= 26) record = expectedNumber(lines[25], -2147483648.0, 2147483647.0);
        const bool decodable = lines.size() == kDropFileLines && conference && record;
        FUZZ_CHECK(decoded.has_value() == decodable);
        if (decoded) {
            FUZZ_CHECK(decoded->conferenceNumber == *conference);
            FUZZ_CHECK(decoded->userRecordNumber == *record);
            FUZZ_CHECK(decoded->userFileDir == lines[32]);
            FUZZ_CHECK(decoded->configDir == lines[33]);
        }
    }

    // The reader itself: the same record, or a silent stop.
    testing::MemoryOs readerOs;
    readerOs.files["DOOR.SYS"] = file;
    try {
        DropFileRead read;
        readDropFile(readerOs, read);
        const DropFileInfo& info = read.info;
        FUZZ_CHECK(decoded.has_value());
        FUZZ_CHECK(info.conferenceNumber == decoded->conferenceNumber);
        FUZZ_CHECK(info.userRecordNumber == decoded->userRecordNumber);
        FUZZ_CHECK(info.userFileDir == decoded->userFileDir && info.configDir == decoded->configDir);
    } catch (const Failure& stop) {
        FUZZ_CHECK(!decoded.has_value());
        FUZZ_CHECK(stop.ending() == Ending::silent);
    }
    FUZZ_CHECK(readerOs.openCount() == 0);
    return 0;
}
