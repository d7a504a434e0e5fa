// Running kestrin on a BBS tree written by the fixture writer, and the checks
// every end-to-end test makes on the result.
#pragma once

#include <string>
#include <vector>

#include "fixtures/fixture_writer.hpp"
#include "support/e2e.hpp"

namespace kestrin::testing {

// A small BBS that runs cleanly: the caller is in conference 1 and has user
// record 2; the configuration files are in CFG/, the user file in USERS/,
// TOMCAT.CFG in CFG/, conference directories CONF0/ to CONF3/. Every
// conference and user record differs from its neighbours, so reading the
// wrong one shows.
fixtures::Bbs sampleBbs();

struct BbsRun {
    RunResult result;
    std::vector<std::string> filesBefore;  // relative to the node directory
    std::vector<std::string> filesAfter;
    // Files present after the run that were not there before.
    std::vector<std::string> created() const;
};

// Writes `bbs` into `dir` and runs kestrin there with `arguments` (by
// default the master file's name).
BbsRun runBbs(const TempDir& dir, const fixtures::Bbs& bbs);
BbsRun runBbs(const TempDir& dir, const fixtures::Bbs& bbs, const std::vector<std::string>& arguments);

// Empty when `err` is one line, ended by a line feed, that holds every one of
// `fragments`; otherwise what is wrong with it.
std::string diagnosticProblem(const std::string& err, const std::vector<std::string>& fragments);

using fixtures::dosLines;

}  // namespace kestrin::testing
