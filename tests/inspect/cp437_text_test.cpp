// Code page 437 to UTF-8 for --view and --html: what only chunked input and
// the end of the text show (the e2e table has the whole bulletins).
#include "inspect/cp437_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "inspect/shown.hpp"
#include "support/recording_os.hpp"

namespace kestrin::inspect {
namespace {

std::string inChunksOf(std::size_t size, std::string_view bytes) {
    Cp437Text text;
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += size) out += text.convert(bytes.substr(at, size));
    return out + text.finish();
}

TEST(Cp437Text, ASequenceCutBetweenChunksPassesWhole) {
    const std::string bytes =
        "\xDB\x1b[1;31mred\x1b[0m\x1b\x1b[K\x1b"
        "x\x1b[" +
        std::string(40, '1') + "m";
    const std::string whole = "█\x1b[1;31mred\x1b[0m←\x1b[K←x←[" + std::string(40, '1') + "m";
    for (std::size_t size : {1u, 2u, 3u, 5u, 64u}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(inChunksOf(size, bytes), whole);
    }
}

TEST(Cp437Text, ASequenceUnfinishedAtTheEndIsShown) {
    EXPECT_EQ(inChunksOf(1, "ok\x1b[3"), "ok←[3");
    EXPECT_EQ(inChunksOf(4, "ok\x1b"), "ok←");
    // A byte that cannot be part of one ends it as text.
    EXPECT_EQ(inChunksOf(8, "\x1b[3\x82m"), "←[3ém");
}

// The shell's prompt is not left in the bulletin's colours; a pipe gets
// only the bulletin.
TEST(Cp437Text, ATerminalIsResetAfterTheBulletin) {
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        testing::RecordingOs os;
        os.terminals = terminal;
        std::string out;
        const auto view = display(Shown::terminal, os, [&](std::string_view bytes) { out += bytes; });
        view->write("\x1b[31mred\x1b");
        view->finish();
        EXPECT_EQ(out, terminal ? "\x1b[31mred←\x1b[0m" : "\x1b[31mred←");
    }
}

}  // namespace
}  // namespace kestrin::inspect
