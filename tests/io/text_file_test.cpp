// Text input with every line-end rule, line ends split across read blocks,
// the 32,767-character limit and what is not a readable file; TOMCAT.BBS
// output, replacing the old file only when closed, a failed write, devices.
#include "io/text_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "support/host.hpp"
#include "support/memory_os.hpp"
#include "support/recording_os.hpp"

namespace kestrin {
namespace {

using testing::slurp;
using testing::TempDir;
namespace host = testing::host;
using namespace std::string_literals;

// TextOutput adds no line ends of its own, so the CR LF is written here as ordinary text.
void writeLine(TextOutput& output, std::string_view text) {
    output.write(text);
    output.write("\r\n");
}

// Asks atEnd() before each readLine(), since reading past the end is a failure. IN.TXT is written
// anew on each call, so one directory serves many cases. A Failure from readLine() passes through
// to the caller, which LineLengthLimit relies on.
std::vector<std::string> readAllLines(const TempDir& dir, const std::string& bytes, LineEnds ends) {
    dir.write("IN.TXT", bytes);
    TextInput in(platform::nativeOs(), FileRef{"IN.TXT", (dir.path() / "IN.TXT").string()}, ends);
    std::vector<std::string> lines;
    while (!in.atEnd()) lines.emplace_back(in.readLine());
    in.close();
    return lines;
}

// The same bytes are read under both rules; the two lists differ just where a LF is not the second
// half of a CR LF pair.
struct LineCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> dos;  // lines under the master-file rule
    std::vector<std::string> any;  // lines where LF also ends a line
};

TEST(TextInput, LineEndRules) {
    // Pairs are matched on the raw bytes, before NULs are dropped. "a\n\rb" under the dos rule
    // keeps LF CR as text, but with a NUL between them the CR ends the line and leaves "a\n".
    // Likewise CR NUL LF is no pair: the LF becomes text under dos and a second line end under
    // any. A line end at the very end of the file starts no further line, while a lone NUL after
    // it does, and gives an empty one.
    const std::vector<LineCase> cases = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}, {"a", "b"}},
        {"CR LF then Ctrl-Z", "a\r\nb\r\n\x1a", {"a", "b"}, {"a", "b"}},
        {"Ctrl-Z inside a line",
         "a\r\nb\x1a"
         "c\r\nd\r\n",
         {"a", "b"},
         {"a", "b"}},
        {"LF alone", "a\nb\n", {"a\nb\n"}, {"a", "b"}},
        {"CR alone", "a\rb\r", {"a", "b"}, {"a", "b"}},
        {"CR CR LF", "a\r\r\n", {"a", ""}, {"a", ""}},
        {"CR LF CR LF", "a\r\n\r\n", {"a", ""}, {"a", ""}},
        {"NUL dropped", "a\0b\r\n\0"s, {"ab", ""}, {"ab", ""}},
        {"no final line end", "abc", {"abc"}, {"abc"}},
        {"empty file", "", {}, {}},
        {"starts with Ctrl-Z",
         "\x1a"
         "abc\r\n",
         {},
         {}},
        {"only a line end", "\r\n", {""}, {""}},
        {"LF CR stays inside", "a\n\rb\r\n", {"a\n\rb"}, {"a", "b"}},
        {"LF CR CR", "a\n\r\rb", {"a\n\r", "b"}, {"a", "", "b"}},
        {"NUL between LF and CR", "a\n\0\rb"s, {"a\n", "b"}, {"a", "", "b"}},
        {"NUL between CR and LF", "a\r\0\nb"s, {"a", "\nb"}, {"a", "", "b"}},
        {"LF LF", "a\n\nb", {"a\n\nb"}, {"a", "", "b"}},
        {"CR LF CR", "a\r\n\rb", {"a", "", "b"}, {"a", "", "b"}},
        {"tabs and blanks kept", " \ta \"q\" \r\n", {" \ta \"q\" "}, {" \ta \"q\" "}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readAllLines(dir, c.bytes, LineEnds::dos), c.dos);
        EXPECT_EQ(readAllLines(dir, c.bytes, LineEnds::any), c.any);
    }
}

TEST(TextInput, LineEndsSplitAcrossReadBlocks) {
    // Two full lines, then a third whose line end straddles the first block boundary.
    const std::string full(30000, 'x');
    const std::string prefix = full + "\r\n" + full + "\r\n";
    // prefix is 2 * 30,002 = 60,004 bytes, so this length puts the first byte of the line end at
    // the very end of the first block and its second byte at the start of the next. The
    // subtraction is unsigned: kIoBufferSize must be at least 60,005, and small enough that this
    // line stays below kTextLimit.
    const std::string third(kIoBufferSize - 1 - prefix.size(), 'y');
    struct Case {
        const char* end;
        LineEnds ends;
        std::vector<std::string> lines;
    };
    // The pair must be recognised although its halves arrive in different blocks. In the last case
    // LF CR is text under the dos rule, so the third line runs on to include the "z".
    const std::vector<Case> cases = {
        {"\r\n", LineEnds::dos, {full, full, third, "z"}},
        {"\r\n", LineEnds::any, {full, full, third, "z"}},
        {"\n\r", LineEnds::any, {full, full, third, "z"}},
        {"\n\r", LineEnds::dos, {full, full, third + "\n\rz"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        EXPECT_EQ(readAllLines(dir, prefix + third + c.end + "z", c.ends), c.lines);
    }
}

TEST(TextInput, LineLengthLimit) {
    TempDir dir;
    // The longest line that can be read is one character short of kTextLimit; one more is a
    // failure.
    const std::string longest(kTextLimit - 1, 'x');
    EXPECT_EQ(readAllLines(dir, longest + "\r\nnext", LineEnds::dos).front(), longest);
    // Dropped NUL bytes do not count.
    EXPECT_EQ(readAllLines(dir, longest + "\0\0\r\n"s, LineEnds::dos).front(), longest);
    // The limit holds without a line end in sight, and under the dos rule a lone LF counts as a
    // character like the added "x".
    for (const std::string& tooLong : {longest + "x", longest + "\n", std::string(100000, 'x')}) {
        EXPECT_THROW(readAllLines(dir, tooLong, LineEnds::dos), Failure);
    }
}

TEST(TextInput, AtEndDoesNotConsumeAndReadingPastTheEndFails) {
    TempDir dir;
    dir.write("IN.TXT",
              "one\r\n\x1a"
              "two\r\n");
    TextInput in(platform::nativeOs(), FileRef{"IN.TXT", (dir.path() / "IN.TXT").string()}, LineEnds::dos);
    EXPECT_FALSE(in.atEnd());
    EXPECT_FALSE(in.atEnd());
    EXPECT_EQ(in.readLine(), "one");
    // Bytes remain in the file, but Ctrl-Z ends the data, so "two" is out of reach.
    EXPECT_TRUE(in.atEnd());
    try {
        in.readLine();
        FAIL() << "reading after the end of the data must fail";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.file().file, "IN.TXT");
    }
}

TEST(TextInput, OpenFailsForWhatIsNotAReadableFile) {
    TempDir dir;
    dir.write("sub/x", "");
    // The third path has a NUL in its middle; the s suffix keeps the "B" behind it, and the
    // failure must later give back the path in full.
    std::vector<std::string> paths = {(dir.path() / "MISSING").string(), (dir.path() / "sub").string(),
                                      (dir.path() / "A").string() + "\0B"s, ""};
    for (const std::string& name : host::nonFiles(dir.path())) paths.push_back(name);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        try {
            TextInput in(platform::nativeOs(), FileRef{"X", path}, LineEnds::dos);
            FAIL() << "opened";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.file().path, path);
            EXPECT_FALSE(failure.reason().empty());
        }
    }
}

TEST(TextOutput, ReplacesTheOldFileOnlyWhenClosedEndsLinesWithCrLfAndWritesLongLinesWhole) {
    TempDir dir;
    const std::string old(200000, 'o');
    dir.write("OUT.BBS", old);
    const FileRef out{"OUT.BBS", (dir.path() / "OUT.BBS").string()};
    {
        // Leaves the block without close(), so the destructor has to drop what was written and
        // keep the old file.
        TextOutput created(platform::nativeOs(), out);
        writeLine(created, "never in place");
    }
    EXPECT_EQ(slurp(dir.path() / "OUT.BBS"), old) << "discarded unless closed";
    {
        TextOutput created(platform::nativeOs(), out);
        EXPECT_EQ(slurp(dir.path() / "OUT.BBS"), old) << "the old file stays whole while the new one is written";
        created.close();
    }
    // Closing without having written anything still replaces the old file, here with an empty one.
    EXPECT_EQ(*slurp(dir.path() / "OUT.BBS"), "");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"OUT.BBS"}) << "no temporary left";

    // More than three blocks and not a multiple of the block size, so the line crosses several
    // block boundaries and ends inside a block.
    const std::string big(3 * kIoBufferSize + 7, 'b');
    TextOutput output(platform::nativeOs(), out);
    writeLine(output, "first");
    writeLine(output, "");
    writeLine(output, big);
    // The LF inside the text goes out as it is, with no CR put before it, and the CR LF follows.
    writeLine(output, "last\n");
    output.close();
    EXPECT_EQ(*slurp(dir.path() / "OUT.BBS"), "first\r\n\r\n" + big + "\r\nlast\n\r\n");
}

TEST(TextOutput, CreateFailsInAMissingDirectoryOrOnADirectory) {
    TempDir dir;
    dir.write("sub/x", "");
    for (const char* name : {"nodir/OUT.BBS", "sub"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(TextOutput(platform::nativeOs(), FileRef{"OUT.BBS", (dir.path() / name).string()}), Failure);
    }
}

TEST(TextOutput, AFailedWriteLosesItsBlockAndKeepsWhatWasWritten) {
    // Lets the first write through to the recording OS and fails each later one as a full disk,
    // counting the attempts.
    struct FullAfterOneBlock : testing::RecordingOs {
        int writes = 0;
        platform::Result<std::size_t> write(platform::Handle h, const void* d, std::size_t n) override {
            if (++writes > 1) return {0, {ENOSPC, platform::ErrorClass::diskFull, "No space left on device"}};
            return RecordingOs::write(h, d, n);
        }
    } os;
    TempDir dir;
    TextOutput output(os, FileRef{"TOMCAT.BBS", (dir.path() / "TOMCAT.BBS").string()});
    const std::string line(1000, 'z');
    try {
        // Each line is 1,002 bytes, so 200 of them make 200,400. That must exceed two blocks for
        // the second write to happen inside the loop; otherwise it would be left to close().
        for (int i = 0; i < 200; ++i) writeLine(output, line);
        FAIL() << "the second block cannot be written";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::diskFull);
        EXPECT_NE(failure.reason().find("No space left on device"), std::string::npos);
    }
    // After the failure close() must neither throw nor retry: the file ends up with exactly the
    // first block, and the count of writes stays at 2.
    output.close();  // the lost block is not written again
    EXPECT_EQ(slurp(dir.path() / "TOMCAT.BBS")->size(), kIoBufferSize);
    EXPECT_EQ(os.writes, 2);
}

TEST(TextOutput, DevicesAreRefused) {
    for (const std::string& device : host::outputDevices()) {
        SCOPED_TRACE(device);
        // The refusal has to come from the constructor, before a single byte is written.
        EXPECT_THROW(TextOutput(platform::nativeOs(), FileRef{"TOMCAT.BBS", device}), Failure);
    }
}

}  // namespace
}  // namespace kestrin
