// kestrin-inspect splits the bytes a run read into lines again in memory:
// each case is checked against TextInput reading the same bytes.
#include "inspect/line_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/text_file.hpp"
#include "support/memory_os.hpp"

namespace kestrin::inspect {
namespace {

// What TextInput makes of one text. Both line numbers count from 1, so 0 means that no such line
// turned up.
struct Read {
    std::vector<std::string> lines;
    std::size_t tooLongLine = 0;
    std::size_t firstLfLine = 0;  // under LineEnds::dos, among the first lines.size()
};

Read byTextInput(const std::string& bytes, std::size_t most) {
    testing::MemoryOs os;
    os.files["F"] = bytes;
    Read read;
    {
        TextInput input(os, FileRef{"F", "F"}, LineEnds::any);
        try {
            while (read.lines.size() < most && !input.atEnd()) read.lines.emplace_back(input.readLine());
        } catch (const Failure&) {
            // The lines read so far are kept, so the failing one is the next: in the case with
            // longLine, "short" is in and this gives 2.
            read.tooLongLine = read.lines.size() + 1;
        }
    }
    // The first pass took each LF as a line end, so only a second reading can show where one stays
    // inside a line. "one\r\ntwo\nthree\r\nfour\n" now has "two\nthree" as its second line, which
    // gives firstLfLine 2.
    TextInput input(os, FileRef{"F", "F"}, LineEnds::dos);
    for (std::size_t n = 1; n <= read.lines.size() && !input.atEnd(); ++n) {
        // Stays true when readLine fails: up to here both rules split alike, and line n fitted
        // under LineEnds::any, so a line too long now must have run on over an LF.
        bool holdsLf = true;
        try {
            holdsLf = input.readLine().find('\n') != std::string_view::npos;
        } catch (const Failure&) {
        }
        if (holdsLf) {
            read.firstLfLine = n;
            break;
        }
    }
    return read;
}

TEST(LineRules, SplitAsTextInputReads) {
    const std::string longLine(kTextLimit, 'x');
    const std::vector<std::string> cases = {
        "",
        "one",
        "one\r\ntwo\r\n",
        "one\ntwo\nthree",
        "one\rtwo\n\rthree\r\n\r\n",
        "a\r\n\nb\n\r\r\nc",
        "with\0nul\r\n\0\r\n" + std::string("x\0", 2),
        "before\x1a"
        "after\r\n",
        "\x1a",
        "one\r\ntwo\nthree\r\nfour\n",
        "lf then cr\n\rnext\r\n",
        "short\r\n" + longLine + "\r\nafter\r\n",
        std::string(kTextLimit - 1, 'y') + "\r\n",
    };
    for (const std::string& bytes : cases) {
        // Two lines cut the longer cases short; 34 is more than any case holds.
        for (std::size_t most : {std::size_t{2}, std::size_t{34}}) {
            SCOPED_TRACE(bytes.substr(0, 40) + " (at most " + std::to_string(most) + " lines)");
            const Read expected = byTextInput(bytes, most);
            const SplitLines split = splitLines(bytes, most);
            EXPECT_EQ(split.lines, expected.lines);
            EXPECT_EQ(split.tooLongLine, expected.tooLongLine);
            EXPECT_EQ(firstDosLineHoldingLf(bytes, split.lines.size()), expected.firstLfLine);
        }
    }
}

}  // namespace
}  // namespace kestrin::inspect
