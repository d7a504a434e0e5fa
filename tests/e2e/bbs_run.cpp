/*
 * Builds the sample BBS, runs kestrin on it and judges the outcome. A run lists the directory
 * before and after the program, so the files it added are the difference of the two lists.
 */
#include "e2e/bbs_run.hpp"

#include <algorithm>
#include <iterator>

namespace kestrin::testing {

using fixtures::dayNumber;

fixtures::Bbs sampleBbs() {
    fixtures::Bbs bbs;
    bbs.dropFile->conferenceNumber = "1";
    bbs.dropFile->userRecordNumber = "2";
    bbs.dropFile->userFileDir = "USERS/";
    bbs.dropFile->configDir = "CFG/";
    bbs.makewild->conferenceSlots = 16;
    bbs.makewild->dateFormat = "MM/DD/YY";
    bbs.confDesc->conferences = {{"Main board", "CONF0/", {}},
                                 {"Programming", "CONF1/", {}},
                                 {"Amiga", "CONF2/", {}},
                                 {"Trading post", "CONF3/", {}}};
    bbs.allUsers->conferenceSlots = 16;
    // Record numbers count from 0, so the caller's record 2 is the third entry, last on at 18:42.
    bbs.allUsers->records = {
        {"SYSOP", 1, dayNumber(1992, 7, 31), 8 * 3600, 0, 'A', 100, 100, 100},
        {"MARY MODEM", 2, dayNumber(1991, 1, 2), 9 * 3600 + 5 * 60, 127, 'A', 10, 20, 30},
        {"JOHN SAMPLE", 9, dayNumber(1992, 7, 30), 18 * 3600 + 42 * 60, 0, 'Z', 25, 400, 5},
        {"PETE PACKET", 4, dayNumber(1990, 3, 4), 23 * 3600, 8, 'Z', 1, 2, 3},
    };
    bbs.master = dosLines({"@TCDATE@|@TCTIME@|@PROT@|@PACKER@|@MAXCONF@"});
    return bbs;
}

std::vector<std::string> BbsRun::created() const {
    std::vector<std::string> added;
    // set_difference needs both lists sorted, which is the order `files()` must return.
    std::set_difference(filesAfter.begin(), filesAfter.end(), filesBefore.begin(), filesBefore.end(),
                        std::back_inserter(added));
    return added;
}

BbsRun runBbs(const TempDir& dir, const fixtures::Bbs& bbs) { return runBbs(dir, bbs, {bbs.masterName}); }

BbsRun runBbs(const TempDir& dir, const fixtures::Bbs& bbs, const std::vector<std::string>& arguments) {
    fixtures::writeBbs(dir.path(), bbs);
    BbsRun run;
    run.filesBefore = dir.files();
    run.result = runKestrin(dir.path(), arguments);
    run.filesAfter = dir.files();
    return run;
}

std::string diagnosticProblem(const std::string& err, const std::vector<std::string>& fragments) {
    // The emptiness test comes first because `back()` needs a character. One line feed in all, and
    // that at the end, means one line: "a\nb\n" has two and is refused.
    if (err.empty() || err.back() != '\n' || std::count(err.begin(), err.end(), '\n') != 1)
        return "not one line ended by a line feed: \"" + err + "\"";
    for (const auto& fragment : fragments)
        if (err.find(fragment) == std::string::npos) return "\"" + fragment + "\" missing from \"" + err + "\"";
    return {};
}

}  // namespace kestrin::testing
