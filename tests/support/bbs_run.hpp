// Running kestrin on a BBS tree written by the fixture writer, and the checks
// every end-to-end test makes on the result.
#pragma once

#include <filesystem>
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
// What sampleBbs() gives for its caller, record 2 in conference 1.
inline const std::string kSampleOutput = "07/30/92  |18:42|Zmodem      |Zip archiver                  |25   \r\n";

// The directory of a real DOOR.SYS in tests/readers/data/real-dropfiles.
std::filesystem::path realDropFileDir(const std::string& folder);

// Every file and directory below `root` renamed to lower case, as a tree
// copied from a DOS machine by a Unix tool often ends up.
void lowerCaseNames(const std::filesystem::path& root);

// A real DOOR.SYS in the node directory `node` (below a root that drive C:
// stands for), with the sample BBS laid where its lines 33 and 34 point:
// user files in `userFiles`, configuration files in `configFiles`. The
// caller's record (record 2 of the sample) moves to `record` and its
// conference `conference` gets the directory C:\HERE\ (created).
struct RealDropFileTree {
    const char* folder;
    std::size_t conference, record;
    std::string node, userFiles, configFiles;  // below the root
};
// Writes the tree below `root`, every name in lower case.
void writeRealDropFileTree(const std::filesystem::path& root, const RealDropFileTree& tree);
// Each real drop file's tree, laid where its lines 33 and 34 point through
// drive C: ("c" below the root).
const std::vector<RealDropFileTree>& realDropFileTrees();

// The files of `after` that are not in `before` (both sorted, as
// TempDir::files() gives them).
std::vector<std::string> filesAdded(const std::vector<std::string>& before, const std::vector<std::string>& after);

struct BbsRun {
    RunResult result;
    // Files present after the run that were not there before, relative to
    // the node directory.
    std::vector<std::string> created;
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
