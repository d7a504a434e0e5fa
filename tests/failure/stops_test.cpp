#include "failure/stops.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrin {
namespace {

const FileRef kWhere{"TOMCAT.BBS", "CONF1/TOMCAT.BBS"};

Failure failureOf(auto&& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return Failure(FailureKind::unprintable, "none");
}

TEST(Stops, AFailureOrExhaustedMemoryEndsTheRunByTheArmedStop) {
    const auto fails = [] { throw Failure(FailureKind::diskFull, "cannot write: No space left on device"); };
    const auto exhausts = [] { throw std::bad_alloc(); };
    for (const auto& action : {std::function<void()>(fails), std::function<void()>(exhausts)}) {
        EXPECT_EQ(failureOf([&] { underSilentStop(kWhere, action); }).ending(), Ending::silent);
        EXPECT_EQ(failureOf([&] {
                      underOpenFailureStop({"Unable to open ", "X"}, kWhere, action);
                  }).ending(),
                  Ending::openFailure);
    }
    const Failure stopped = failureOf([&] {
        underOpenFailureStop({"Unable to open ", "CONF1/", "TOMCAT.BBS"}, kWhere, fails);
    });
    EXPECT_EQ(stopped.messageTexts(), (std::vector<std::string>{"Unable to open ", "CONF1/", "TOMCAT.BBS"}));
    EXPECT_EQ(stopped.diagnostic(), "kestrin: TOMCAT.BBS \"CONF1/TOMCAT.BBS\": cannot write: No space left on device");
    EXPECT_EQ(stopped.exitCode(), kExitFailure);
    EXPECT_EQ(failureOf([&] { underSilentStop(kWhere, exhausts); }).diagnostic(),
              "kestrin: TOMCAT.BBS \"CONF1/TOMCAT.BBS\": out of memory");
}

TEST(Stops, TheInnermostGuardDecides) {
    const FileRef master{"master file", "MASTER.TXT"};
    const Failure inner = failureOf([&] {
        inStage("template expansion", kWhere, [&] {
            underOpenFailureStop({"Unable to open ", "MASTER.TXT"}, master, [] {
                underSilentStop(FileRef{"DOOR.SYS", "DOOR.SYS"},
                                [] { throw Failure(FailureKind::pathFileAccess, "cannot read: I/O error"); });
            });
        });
    });
    EXPECT_EQ(inner.ending(), Ending::silent);
    EXPECT_EQ(inner.diagnostic(), "kestrin: DOOR.SYS \"DOOR.SYS\": cannot read: I/O error");

    // A failure that knows its file keeps it.
    const Failure own = failureOf([&] {
        underSilentStop(kWhere, [] {
            throw Failure(FailureKind::pathFileAccess, FileRef{"ALLUSERS.DAT", "U/ALLUSERS.DAT", "/bbs/u/allusers.dat"},
                          "cannot read: I/O error");
        });
    });
    EXPECT_EQ(own.diagnostic(),
              "kestrin: ALLUSERS.DAT \"U/ALLUSERS.DAT\" (/bbs/u/allusers.dat): cannot read: I/O error");
}

TEST(Stops, WithNoStopArmedTheStageIsNamedForTheReport) {
    const Failure tooLong = failureOf([] {
        inStage("start-up", FileRef{}, [] {
            inStage("template expansion", FileRef{"master file", "M.TXT"}, [] {
                throw Failure(FailureKind::illegalFunctionCall, "expanded line longer than 32767 characters");
            });
        });
    });
    EXPECT_EQ(tooLong.ending(), Ending::untrapped);
    EXPECT_EQ(tooLong.stage(), "template expansion");
    EXPECT_EQ(tooLong.diagnostic(), "kestrin: master file \"M.TXT\": expanded line longer than 32767 characters");

    const Failure memory = failureOf([] { inStage("closing files", kWhere, [] { throw std::bad_alloc(); }); });
    EXPECT_EQ(memory.kind(), FailureKind::outOfStringSpace);
    EXPECT_EQ(memory.stage(), "closing files");

    const Failure other = failureOf([] { inStage("start-up", FileRef{}, [] { throw std::length_error("odd"); }); });
    EXPECT_EQ(other.kind(), FailureKind::unprintable);
    EXPECT_EQ(other.diagnostic(), "kestrin: odd");
}

TEST(Stops, TrappingFailuresOnlyLeavesExhaustedMemoryToTheReport) {
    EXPECT_EQ(failureOf([] {
                  underSilentStop<Traps::failures>(kWhere, [] { throw Failure(FailureKind::pathFileAccess, "x"); });
              }).ending(),
              Ending::silent);
    EXPECT_THROW(underSilentStop<Traps::failures>(kWhere, [] { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_EQ(underSilentStop<Traps::failures>(kWhere, [] { return 7; }), 7);
}

}  // namespace
}  // namespace kestrin
