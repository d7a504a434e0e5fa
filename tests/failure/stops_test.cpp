#include "failure/stops.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

namespace kestrin {
namespace {

const FileRef kWhere{"TOMCAT.BBS", "CONF1/TOMCAT.BBS"};

Stop::Kind stopKindOf(auto&& action) {
    try {
        action();
    } catch (const Stop& stop) {
        return stop.kind;
    }
    ADD_FAILURE() << "no stop";
    return Stop::Kind::silent;
}

TEST(Stops, AFailureOrExhaustedMemoryEndsTheRunByTheArmedStop) {
    const auto fails = [] { throw Failure(FailureKind::diskFull, "cannot write: No space left on device"); };
    const auto exhausts = [] { throw std::bad_alloc(); };
    for (const auto& action : {std::function<void()>(fails), std::function<void()>(exhausts)}) {
        EXPECT_EQ(stopKindOf([&] { underSilentStop(kWhere, action); }), Stop::Kind::silent);
        EXPECT_EQ(stopKindOf([&] { underOpenFailureStop({"Unable to open ", "X"}, kWhere, action); }),
                  Stop::Kind::openFailure);
    }
    try {
        underOpenFailureStop({"Unable to open ", "CONF1/", "TOMCAT.BBS"}, kWhere, fails);
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.messageTexts, (std::vector<std::string>{"Unable to open ", "CONF1/", "TOMCAT.BBS"}));
        EXPECT_EQ(stop.diagnostic,
                  "kestrin: TOMCAT.BBS \"CONF1/TOMCAT.BBS\": cannot write: No space left on device");
    }
}

TEST(Stops, TrappingFailuresOnlyLeavesExhaustedMemoryToTheReport) {
    EXPECT_EQ(stopKindOf([] {
                  underSilentStop<Traps::failures>(kWhere, [] { throw Failure(FailureKind::pathFileAccess, "x"); });
              }),
              Stop::Kind::silent);
    EXPECT_THROW(underSilentStop<Traps::failures>(kWhere, [] { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_EQ(underSilentStop<Traps::failures>(kWhere, [] { return 7; }), 7);
}

}  // namespace
}  // namespace kestrin
