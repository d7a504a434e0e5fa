// Whole CR LF lines handed out at once must be what reading them one by one
// gives, whatever limit the caller allows: a line too long to read must not
// slip through in a run of whole lines. Found by the text-input fuzzer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failure/failure.hpp"
#include "io/text_file.hpp"
#include "support/e2e.hpp"

namespace kestrin {
namespace {

using testing::TempDir;

struct Outcome {
    std::vector<std::string> lines;
    bool failed = false;
};

// Lines of 32,000 characters are too long to show when a check fails.
std::vector<std::size_t> lengths(const Outcome& o) {
    std::vector<std::size_t> r;
    for (const auto& line : o.lines) r.push_back(line.size());
    return r;
}

// wholeLinesLimit 0: line by line only.
Outcome readLines(const TempDir& dir, std::size_t wholeLinesLimit) {
    Outcome o;
    TextInput in(platform::nativeOs(), FileRef{"IN.TXT", (dir.path() / "IN.TXT").string()}, LineEnds::dos);
    try {
        while (!in.atEnd()) {
            std::string_view block = wholeLinesLimit == 0 ? std::string_view() : in.readWholeLines(wholeLinesLimit);
            if (block.empty()) {
                o.lines.emplace_back(in.readLine());
                continue;
            }
            while (!block.empty()) {
                const std::size_t cr = block.find('\r');
                o.lines.emplace_back(block.substr(0, cr));
                block.remove_prefix(cr + 2);
            }
        }
    } catch (const Failure&) {
        o.failed = true;
    }
    return o;
}

TEST(TextInputWholeLines, AnyLimitGivesWhatReadingLineByLineGives) {
    for (const std::size_t length : {32765u, 32766u, 32767u, 40000u}) {
        SCOPED_TRACE(length);
        TempDir dir;
        dir.write("IN.TXT", "first\r\n" + std::string(length, 'x') + "\r\nlast\r\n");
        const Outcome oneByOne = readLines(dir, 0);
        EXPECT_EQ(oneByOne.failed, length >= kTextLimit);
        for (const std::size_t limit : {std::size_t{16}, kTextLimit + 2, kIoBufferSize, std::size_t{1} << 20}) {
            SCOPED_TRACE(limit);
            const Outcome whole = readLines(dir, limit);
            EXPECT_EQ(whole.failed, oneByOne.failed);
            EXPECT_EQ(lengths(whole), lengths(oneByOne));
            EXPECT_TRUE(whole.lines == oneByOne.lines);
        }
    }
}

}  // namespace
}  // namespace kestrin
