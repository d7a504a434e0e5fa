// The line reader over any bytes, with both line-end rules and reads cut
// short at random places: the lines must be those of the byte-by-byte model,
// and each must keep the reader's promises.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "failure/failure.hpp"
#include "formats.hpp"
#include "fuzz_support.hpp"
#include "io/text_file.hpp"
#include "support/memory_os.hpp"

namespace {

using namespace kestrin;
using kestrin::testing::MemoryOs;

constexpr char kCr = '\r', kLf = '\n', kNul = '\0', kCtrlZ = '\x1a';

void checkLine(std::string_view line, LineEnds ends) {
    FUZZ_CHECK(line.size() < kTextLimit);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        FUZZ_CHECK(c != kNul && c != kCtrlZ);
        if (ends == LineEnds::any) FUZZ_CHECK(c != kCr && c != kLf);
        // In a DOS line a CR only stands right after an LF.
        if (ends == LineEnds::dos && c == kCr) FUZZ_CHECK(i > 0 && line[i - 1] == kLf);
    }
}

void readAll(const fuzz::TextInputCase& c, const std::string& file, LineEnds ends) {
    const fuzz::ModelLines model = fuzz::modelLines(file, ends);

    MemoryOs os;
    os.files["MASTER"] = file;
    os.cutReads(c.readSchedule);
    std::vector<std::string> lines;
    bool tooLong = false;
    {
        TextInput input(os, FileRef{"master file", "MASTER"}, ends);
        try {
            while (!input.atEnd()) {
                const std::string_view line = input.readLine();
                checkLine(line, ends);
                lines.emplace_back(line);
            }
            // Once the data has ended it stays ended, and a further read fails.
            FUZZ_CHECK(input.atEnd());
            bool readAfterEnd = false;
            try {
                input.readLine();
            } catch (const Failure&) {
                readAfterEnd = true;
            }
            FUZZ_CHECK(readAfterEnd);
            input.close();
        } catch (const Failure& failure) {
            FUZZ_CHECK(failure.kind() == FailureKind::illegalFunctionCall);
            FUZZ_CHECK(failure.file().file == "master file");
            tooLong = true;
        }
    }
    FUZZ_CHECK(os.openCount() == 0);
    FUZZ_CHECK(tooLong == model.tooLong);
    FUZZ_CHECK(lines.size() == model.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) FUZZ_CHECK(lines[i] == model.lines[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto c = fuzz::TextInputCase::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string file = c.file();
    readAll(c, file, LineEnds::dos);
    readAll(c, file, LineEnds::any);
    return 0;
}
