// The copy loop takes runs of CR LF lines straight from the read block and
// expands them straight into the output block. Whatever the blocks hold, the
// result must be exactly what reading, expanding by the row-by-row rule and
// writing line by line gives, down to the blocks handed to the file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/copy_loop.hpp"
#include "app/expand.hpp"
#include "io/text_file.hpp"
#include "support/memory_os.hpp"
#include "support/sample_values.hpp"

namespace kestrin {
namespace {

using testing::MemoryOs;
using testing::sampleValues;

struct Copied {
    std::string bytes;
    std::vector<std::size_t> writes;
};

// readSchedule: see MemoryOs::cutReads (0: every read gets what it asks for).
Copied lineByLine(const std::string& master, const FieldValues& values, std::uint8_t readSchedule = 0) {
    MemoryOs os;
    os.files["M"] = master;
    os.cutReads(readSchedule);
    TextInput input(os, FileRef{"master file", "M"}, LineEnds::dos);
    TextOutput output(os, FileRef{"TOMCAT.BBS", "T"});
    while (!input.atEnd()) {
        std::string line(input.readLine());
        expandPlaceholders(line, values);
        output.write(line);
        output.write("\r\n");
    }
    output.close();
    return {os.files["T"], os.writeSizes};
}

// The run's copy loop.
Copied byCopyLoop(const std::string& master, const FieldValues& values, std::uint8_t readSchedule = 0) {
    MemoryOs os;
    os.files["M"] = master;
    os.cutReads(readSchedule);
    TextInput input(os, FileRef{"master file", "M"}, LineEnds::dos);
    TextOutput output(os, FileRef{"TOMCAT.BBS", "T"});
    copyMaster(input, output, values);
    output.close();
    return {os.files["T"], os.writeSizes};
}

const std::vector<std::string> kWords = {
    "@TCDATE@",  "@TCTIME@",  "@PROT@",   "@PACKER@", "@MAXCONF@",      "@MAXDOWN@", "@MAXATT@",      "@OWNMAIL@",
    "@NEWFILE@", "@NEWBULL@", "@HANGUP@", "@ATTACH@", "@EXPORT@",       "@FORMAT@",  "@PROT@TCDATE@", "@TCTIME@TCTIME@",
    "@@",        "@",         "@TC",      "DATE@",    "TCTIME@",        "PROT@",     "@MAX",          "@prot@",
    "word",      "x",         " ",        "........", "@N@OWNMAIL@ILE@"};

// About `size` bytes of CR LF lines; each byte after a word is replaced by
// one of `oddities` with the given chance in a thousand.
std::string master(std::mt19937& random, std::size_t size, const std::string& oddities, unsigned perMille) {
    std::string text;
    while (text.size() < size) {
        const unsigned words = random() % 100 == 0 ? 3000 + random() % 1000 : random() % 16;
        for (unsigned k = 0; k < words; ++k) {
            text += kWords[random() % kWords.size()];
            if (!oddities.empty() && random() % 1000 < perMille) text += oddities[random() % oddities.size()];
        }
        text += "\r\n";
    }
    return text;
}

void expectSame(const std::string& text, const FieldValues& values, std::uint8_t readSchedule = 0) {
    const Copied expected = lineByLine(text, values);
    const Copied got = byCopyLoop(text, values, readSchedule);
    ASSERT_EQ(got.bytes.size(), expected.bytes.size());
    ASSERT_TRUE(got.bytes == expected.bytes)
        << "first difference at "
        << std::mismatch(got.bytes.begin(), got.bytes.end(), expected.bytes.begin()).first - got.bytes.begin();
    EXPECT_EQ(got.writes, expected.writes);
}

TEST(WholeLines, GiveWhatLineByLineGives) {
    std::mt19937 random(20261224);
    FieldValues withAt = sampleValues();
    withAt.packer = fixedField("@FORMAT@ @PR", 30);
    withAt.tcTime = "OT@@T";
    // A value that completes a later row's placeholder with the text around it.
    FieldValues completing = sampleValues();
    completing.ownMail = "EWF";
    struct Case {
        const char* what;
        std::string oddities;
        unsigned perMille;
    };
    const std::vector<Case> cases = {
        {"CR LF lines only", "", 0},
        {"now and then a bare CR", "\r", 1},
        {"now and then a bare CR, LF or NUL", std::string("\r\n\0", 3), 1},
        {"often a bare CR, LF or NUL", std::string("\r\n\0", 3), 60},
        {"LF CR inside lines", "\n\r", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 4; ++i) {
            const std::string text = master(random, 300'000, c.oddities, c.perMille);
            expectSame(text, sampleValues());
            expectSame(text, withAt);
            expectSame(text, completing);
        }
    }
}

TEST(WholeLines, BlockEdgesAndTheEndOfTheData) {
    std::mt19937 random(7);
    const std::string text = master(random, 200'000, "", 0);
    // A line end across the first block's edge, in either place.
    for (const std::size_t cr : {kIoBufferSize - 1, kIoBufferSize - 2, kIoBufferSize}) {
        SCOPED_TRACE(cr);
        std::string edged = text;
        edged.replace(cr - 10, 12, std::string(10, 'e') + "\r\n");
        expectSame(edged, sampleValues());
    }
    // A Ctrl-Z ends the data, in the middle of a line or after its line end.
    for (const std::size_t at : {std::size_t{70'000}, text.find("\r\n", 130'000) + 2}) {
        SCOPED_TRACE(at);
        std::string cut = text;
        cut[at] = '\x1a';
        expectSame(cut, sampleValues());
    }
    // A last line without its line end, and no lines at all.
    expectSame(text.substr(0, text.size() - 2), sampleValues());
    expectSame("", sampleValues());
    expectSame("\x1a@PROT@\r\n", sampleValues());
}

// Reads cut short leave runs of whole lines that end anywhere in a block and
// lines split across many reads; the output must not change.
TEST(WholeLines, ReadsCutShortGiveWhatFullReadsGive) {
    std::mt19937 random(99);
    const std::string text = master(random, 100'000, std::string("\r\n\0", 3), 5);
    for (const std::uint8_t schedule : {1, 2, 77, 200}) {
        SCOPED_TRACE(static_cast<int>(schedule));
        expectSame(text, sampleValues(), schedule);
    }
}

}  // namespace
}  // namespace kestrin
