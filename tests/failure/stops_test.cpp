// Which ending each guard marks, that the innermost decides, the stage named
// for the report, and the stderr line: control bytes of every part escaped
// (\n, \e, \x7F, \x00 ...), other bytes kept.
#include "failure/stops.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/reader_support.hpp"

namespace kestrin {
namespace {

using testing::failureOf;

// Checks the guards that run an action and turn what it throws into a Failure with an ending, a
// file and one diagnostic line. The tests throw inside one or more guards and catch the result
// with failureOf. underSilentStop and underOpenFailureStop choose the ending, while inStage names
// a stage and leaves the ending untrapped. What an inner guard has settled passes through the
// outer ones unchanged.
const FileRef kWhere{"TOMCAT.BBS", "CONF1/TOMCAT.BBS"};

TEST(Stops, AFailureOrExhaustedMemoryEndsTheRunByTheArmedStop) {
    const auto fails = [] { throw Failure(FailureKind::diskFull, "cannot write: No space left on device"); };
    const auto exhausts = [] { throw std::bad_alloc(); };
    // The two lambdas have different types, so each is wrapped in std::function to share one list.
    for (const auto& action : {std::function<void()>(fails), std::function<void()>(exhausts)}) {
        // value() throws on an empty optional, so an action that got through without a failure
        // also fails the test.
        EXPECT_EQ(failureOf([&] { underSilentStop(kWhere, action); }).value().ending(), Ending::silent);
        EXPECT_EQ(failureOf([&] {
                      underOpenFailureStop({"Unable to open ", "X"}, kWhere, action);
                  })
                      .value()
                      .ending(),
                  Ending::openFailure);
    }
    // The thrown Failure names no file, so the guard supplies kWhere for the diagnostic. The
    // message texts stay separate pieces in the order given.
    const Failure stopped = failureOf([&] {
                                underOpenFailureStop({"Unable to open ", "CONF1/", "TOMCAT.BBS"}, kWhere, fails);
                            }).value();
    EXPECT_EQ(stopped.messageTexts(), (std::vector<std::string>{"Unable to open ", "CONF1/", "TOMCAT.BBS"}));
    EXPECT_EQ(stopped.diagnostic(), "kestrin: TOMCAT.BBS \"CONF1/TOMCAT.BBS\": cannot write: No space left on device");
    EXPECT_EQ(stopped.exitCode(), kExitFailure);
    // A bad_alloc carries no usable text of its own; the guard turns it into a Failure that reads
    // "out of memory".
    EXPECT_EQ(failureOf([&] { underSilentStop(kWhere, exhausts); }).value().diagnostic(),
              "kestrin: TOMCAT.BBS \"CONF1/TOMCAT.BBS\": out of memory");
}

TEST(Stops, TheInnermostGuardDecides) {
    const FileRef master{"master file", "MASTER.TXT"};
    // Three guards are nested and each names a different file. The silent stop around DOOR.SYS is
    // closest to the throw, so neither the open-failure ending nor MASTER.TXT may appear in the
    // result.
    const Failure inner = failureOf([&] {
                              inStage("template expansion", kWhere, [&] {
                                  underOpenFailureStop({"Unable to open ", "MASTER.TXT"}, master, [] {
                                      underSilentStop(FileRef{"DOOR.SYS", "DOOR.SYS"}, [] {
                                          throw Failure(FailureKind::pathFileAccess, "cannot read: I/O error");
                                      });
                                  });
                              });
                          }).value();
    EXPECT_EQ(inner.ending(), Ending::silent);
    EXPECT_EQ(inner.diagnostic(), "kestrin: DOOR.SYS \"DOOR.SYS\": cannot read: I/O error");

    // A failure that knows its file keeps it.
    const Failure own = failureOf([&] {
                            // The third FileRef member is printed in parentheses after the quoted
                            // name. The guard's own kWhere must not replace any of it.
                            underSilentStop(kWhere, [] {
                                throw Failure(FailureKind::pathFileAccess,
                                              FileRef{"ALLUSERS.DAT", "U/ALLUSERS.DAT", "/bbs/u/allusers.dat"},
                                              "cannot read: I/O error");
                            });
                        }).value();
    EXPECT_EQ(own.diagnostic(),
              "kestrin: ALLUSERS.DAT \"U/ALLUSERS.DAT\" (/bbs/u/allusers.dat): cannot read: I/O error");
}

TEST(Stops, WithNoStopArmedTheStageIsNamedForTheReport) {
    // Both stages see the failure on its way out, but the inner one has already put its name and
    // file on it, so "start-up" is not recorded.
    const Failure tooLong =
        failureOf([] {
            inStage("start-up", FileRef{}, [] {
                inStage("template expansion", FileRef{"master file", "M.TXT"}, [] {
                    throw Failure(FailureKind::illegalFunctionCall, "expanded line longer than 32767 characters");
                });
            });
        }).value();
    EXPECT_EQ(tooLong.ending(), Ending::untrapped);
    EXPECT_EQ(tooLong.stage(), "template expansion");
    EXPECT_EQ(tooLong.diagnostic(), "kestrin: master file \"M.TXT\": expanded line longer than 32767 characters");

    // With only a stage around it, exhausted memory becomes a Failure of kind outOfStringSpace
    // instead of escaping as bad_alloc.
    const Failure memory = failureOf([] { inStage("closing files", kWhere, [] { throw std::bad_alloc(); }); }).value();
    EXPECT_EQ(memory.kind(), FailureKind::outOfStringSpace);
    EXPECT_EQ(memory.stage(), "closing files");

    // Any other standard exception keeps its what() text under the kind unprintable. The FileRef
    // is empty, so the text follows the program name directly.
    const Failure other =
        failureOf([] { inStage("start-up", FileRef{}, [] { throw std::length_error("odd"); }); }).value();
    EXPECT_EQ(other.kind(), FailureKind::unprintable);
    EXPECT_EQ(other.diagnostic(), "kestrin: odd");
}

// Names and texts come from the host files and the command line: control
// bytes in any part of the line are escaped, other bytes are kept.
TEST(DiagnosticLine, ControlBytesAreEscapedSoThatItStaysOneInertLine) {
    const FileRef where{"TOMCAT.BBS", "C:\\CONF\n1\\\x1b[2JTOMCAT.BBS", "/srv/c/CONF\n1/\x1b[2JTOMCAT.BBS"};
    // The length is given because the text holds a NUL, at which a plain C string would end: 15
    // characters up to the space, then 6 single bytes, makes 21.
    EXPECT_EQ(diagnosticLine(where, std::string("cannot create: \t\r\x7f\x01\0\xe9", 21)),
              "kestrin: TOMCAT.BBS \"C:\\CONF\\n1\\\\e[2JTOMCAT.BBS\" (/srv/c/CONF\\n1/\\e[2JTOMCAT.BBS): "
              "cannot create: \\t\\r\\x7F\\x01\\x00\xe9");
    // Quotes and backslashes are not control bytes and stay as they are.
    EXPECT_EQ(diagnosticLine({}, "plain text, \"quoted\" and \\"), "kestrin: plain text, \"quoted\" and \\");
}

}  // namespace
}  // namespace kestrin
