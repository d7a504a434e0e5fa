// Positioned binary reads: zeros past the end, whole reads, a file another
// program holds open; length-prefixed text, little-endian fields, and names
// concatenated exactly as formed.
#include "io/binary_file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "names/names.hpp"
#include "readers/decode.hpp"
#include "support/host.hpp"
#include "support/reader_support.hpp"

namespace kestrin {
namespace {

using testing::slurp;
using testing::TempDir;
using namespace std::string_literals;

// Turns text into the byte vector that lengthPrefixedText takes. The iterator pair carries the
// full size, so a zero byte inside the string does not cut it short.
std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Member order matters: dir is declared first and so constructed first, and the initializer of
// where builds its path from dir. The contents are written in the constructor body, so the file is
// there before a test can open it.
struct Opened {
    TempDir dir;
    FileRef where;
    explicit Opened(const std::string& contents) : where{"DATA.DAT", (dir.path() / "DATA.DAT").string()} {
        dir.write("DATA.DAT", contents);
    }
};

// Returns the whole buffer of n bytes, not just what the file had. Because the buffer starts as
// 0xAA, zeros in the result must have been written by the read itself: a byte left alone past the
// end would come back as 0xAA and fail the comparison.
std::string readAt(const std::string& contents, std::int64_t offset, std::size_t n) {
    Opened f(contents);
    BinaryFile file(platform::nativeOs(), f.where);
    std::vector<std::uint8_t> buffer(n, 0xAA);  // earlier content that must not survive
    file.readAt(offset, buffer);
    file.close();
    return std::string(buffer.begin(), buffer.end());
}

TEST(BinaryFile, PositionedReadsFillWithZeroPastTheEnd) {
    struct Case {
        const char* what;
        std::string contents;
        std::int64_t offset;
        std::size_t n;
        std::string expected;
    };
    // Expected texts with zeros need the s suffix, since a plain literal would stop at its first
    // zero byte. In "cut by the end", offset 4 of 6 bytes leaves "ef", and the other two of the
    // four bytes asked for are zeros. The Ctrl-Z literals are split because \x1abc would be read
    // as one hexadecimal escape.
    const std::vector<Case> cases = {
        {"inside the file", "abcdef", 1, 3, "bcd"},
        {"offset 0 is the first byte", "abcdef", 0, 2, "ab"},
        {"cut by the end", "abcdef", 4, 4, "ef\0\0"s},
        {"starting at the end", "abcdef", 6, 3, "\0\0\0"s},
        {"far behind the end", "abcdef", 1'000'000'000'000, 2, "\0\0"s},
        {"beyond what the file system can address", "abcdef", 283'337'780'000'000, 2, "\0\0"s},
        {"the largest offset", "abcdef", INT64_MAX, 2, "\0\0"s},
        {"empty file", "", 0, 3, "\0\0\0"s},
        {"Ctrl-Z is an ordinary byte",
         "a\x1a"
         "bc",
         0, 4,
         "a\x1a"
         "bc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readAt(c.contents, c.offset, c.n), c.expected);
    }
}

TEST(BinaryFile, ReadsLongerThanOneDeliveryAreWhole) {
    std::string contents(200'000, '\0');
    // As 7 is odd, i * 7 cut to a byte runs through 256 different values before it repeats, so
    // neighbouring bytes differ and a piece delivered a few bytes off would show.
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7);
    // 3 + 150,000 stays below the 200,000 bytes of contents, so no zero filling can hide a short
    // read.
    EXPECT_EQ(readAt(contents, 3, 150'000), contents.substr(3, 150'000));
}

TEST(BinaryFile, OffsetBelowZeroIsAFailure) {
    Opened f("abc");
    BinaryFile file(platform::nativeOs(), f.where);
    std::array<std::uint8_t, 1> buffer{};
    // A try block instead of EXPECT_THROW, because the failure itself is inspected: it must carry
    // the short name of the file and quote the bad offset.
    try {
        file.readAt(-149, buffer);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.file().file, "DATA.DAT");
        EXPECT_NE(failure.reason().find("-149"), std::string::npos) << failure.reason();
    }
}

TEST(BinaryFile, OpensOnlyAnExistingFile) {
    TempDir dir;
    dir.write("EMPTY.DAT", "");
    // Writing the inner file also makes the directory SUB, which is tried as a file below.
    dir.write("SUB/INNER.DAT", "x");
    const auto ref = [&](const std::string& name) { return FileRef{name, (dir.path() / name).string()}; };
    auto& os = platform::nativeOs();

    EXPECT_NO_THROW(BinaryFile(os, ref("EMPTY.DAT")));
    EXPECT_EQ(slurp(dir.path() / "EMPTY.DAT"), "");
    // Three ways for a name not to be a file: nothing there, a directory, and a parent directory
    // that does not exist.
    for (const char* name : {"MISSING.DAT", "SUB", "NODIR/FILE.DAT"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(BinaryFile(os, ref(name)), Failure);
    }
    // The failed open must not have created the file as a side effect.
    EXPECT_FALSE(dir.exists("MISSING.DAT"));
}

TEST(BinaryFile, ReadsAFileThatAnotherProgramHoldsOpenAndLocked) {
    Opened f("0123456789");
    // The BBS may hold the file open for writing, even with a lock of its own.
    const auto held = testing::host::holdOpenForWriting(f.where.path);
    auto& os = platform::nativeOs();
    BinaryFile file(os, f.where);
    std::array<std::uint8_t, 3> buffer{};
    // Offset 7 with three bytes ends exactly at the tenth and last byte, so the data is read in
    // full while the other handle is still held.
    file.readAt(7, buffer);
    file.close();
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "789");
}

TEST(LengthPrefixedText, TakesTheFirstLengthCharacters) {
    const std::string field = "C:\\BBS\\\0 x"s;  // 10 characters, a zero byte among them
    struct Case {
        std::uint8_t length;
        std::string expected;
    };
    // The length is capped by the field: 3 gives "C:\", 8 takes in the zero byte as an ordinary
    // character, and 200 or 255 give the 10 characters there are.
    const std::vector<Case> cases = {
        {0, ""}, {3, "C:\\"}, {8, "C:\\BBS\\\0"s}, {10, field}, {200, field}, {255, field},
    };
    const auto characters = bytesOf(field);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.length));
        EXPECT_EQ(lengthPrefixedText(c.length, characters), c.expected);
    }
}

TEST(LittleEndian, DecodesSignedAndUnsignedFields) {
    // Fields overlap on purpose. The bytes 16, 14, 0, 0 at offset 6 are 16 + 14 * 256 = 3600,
    // while those at offset 2 (255, 255, 0, 128) read as -1, as 65535 or, taken as four, as
    // 0x8000FFFF.
    const std::vector<std::uint8_t> b = {16, 0, 255, 255, 0, 128, 16, 14, 0, 0, 255, 255, 255, 127};
    EXPECT_EQ(int16At(b, 0), 16);
    EXPECT_EQ(int16At(b, 2), -1);
    EXPECT_EQ(uint16At(b, 2), 65535);
    EXPECT_EQ(int16At(b, 4), -32768);
    EXPECT_EQ(int32At(b, 6), 3600);
    EXPECT_EQ(int32At(b, 10), 2147483647);
    EXPECT_EQ(int32At(b, 2), static_cast<std::int32_t>(0x8000FFFF));
}

TEST(Concatenated, JoinsExactlyAsFormed) {
    EXPECT_EQ(names::concatenated("C:\\BBS\\", "MAKEWILD.DAT"), "C:\\BBS\\MAKEWILD.DAT");
    // No separator is supplied when the directory lacks one, and a trailing blank is kept as well.
    EXPECT_EQ(names::concatenated("C:\\BBS", "MAKEWILD.DAT"), "C:\\BBSMAKEWILD.DAT");
    EXPECT_EQ(names::concatenated("C:\\BBS\\ ", "CONFDESC.DAT"), "C:\\BBS\\ CONFDESC.DAT");
    EXPECT_EQ(names::concatenated("", "TOMCAT.CFG"), "TOMCAT.CFG");
    EXPECT_EQ(names::concatenated("/srv/bbs/", "ALLUSERS.DAT"), "/srv/bbs/ALLUSERS.DAT");
}

}  // namespace
}  // namespace kestrin
