// The console: CR LF line ends, the 80-column rule for messages, and a failed
// write remembered for the end of the run.
#include "io/console.hpp"

#include <gtest/gtest.h>

#include "support/recording_os.hpp"

namespace kestrin {
namespace {

// An empty text still produces its own CR LF. The output is looked at only after flush(), because
// printLine() may hold it back.
TEST(Console, LinesEndWithCrLf) {
    testing::RecordingOs os;
    Console console(os);
    console.printLine("one");
    console.printLine("");
    console.flush();
    EXPECT_EQ(os.out, "one\r\n\r\n");
}

TEST(Console, AMessageTextThatDoesNotFitStartsANewLine) {
    struct Case {
        std::size_t dirLength;
        std::string expected;  // with D for the directory
    };
    // A text moves to a new line when the column it starts at plus its length exceeds 80. With 55,
    // 15 + 55 + 10 is exactly 80 and all fits; with 56 the name moves. With 65 the directory still
    // ends at column 80; with 66 it moves, and the name then follows it at 66 + 10 = 76. With 71
    // both move, since 71 + 10 is 81.
    const auto dir = [](std::size_t n) { return std::string(n, 'D'); };
    // "Unable to open " takes 15 of the 80 columns.
    const std::vector<Case> cases = {
        {0, "Unable to open TOMCAT.BBS\r\n"},
        {55, "Unable to open " + dir(55) + "TOMCAT.BBS\r\n"},
        {56, "Unable to open " + dir(56) + "\r\nTOMCAT.BBS\r\n"},
        {65, "Unable to open " + dir(65) + "\r\nTOMCAT.BBS\r\n"},
        {66, "Unable to open \r\n" + dir(66) + "TOMCAT.BBS\r\n"},
        {67, "Unable to open \r\n" + dir(67) + "TOMCAT.BBS\r\n"},
        {71, "Unable to open \r\n" + dir(71) + "\r\nTOMCAT.BBS\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dirLength);
        // A new console for each case, so that each message starts in the first column.
        testing::RecordingOs os;
        Console console(os);
        console.printMessage({"Unable to open ", dir(c.dirLength), "TOMCAT.BBS"});
        console.flush();
        EXPECT_EQ(os.out, c.expected);
    }
}

TEST(Console, ATextAtTheStartOfALineIsNeverMoved) {
    testing::RecordingOs os;
    Console console(os);
    // Longer than a whole line, so it can fit nowhere. After the 15 columns it moves once; at the
    // start of a line it stays, otherwise an empty line would come out before it. It is not split
    // either.
    const std::string name(100, 'N');
    console.printMessage({"Unable to open ", name});
    console.printMessage({name});
    console.flush();
    EXPECT_EQ(os.out, "Unable to open \r\n" + name + "\r\n" + name + "\r\n");
}

TEST(Console, AFailedWriteIsRemembered) {
    struct Full : testing::RecordingOs {
        platform::Result<std::size_t> writeStd(platform::StdStream, std::string_view) override {
            return {0, {28, platform::ErrorClass::diskFull, "No space left on device"}};
        }
    } os;
    Console console(os);
    // The text is only buffered here, so the failing writeStd() has not been reached and no error
    // is reported yet. flush() runs into it without throwing, and outputError() keeps it.
    console.printLine("x");
    EXPECT_FALSE(console.outputError());
    console.flush();
    EXPECT_EQ(console.outputError().text, "No space left on device");
}

}  // namespace
}  // namespace kestrin
