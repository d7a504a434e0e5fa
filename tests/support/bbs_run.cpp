/*
 * Builds BBS trees on disk, runs kestrin in them and works out which files each run made.
 * sampleBbs() describes the basic tree in memory; writeRealDropFileTree() starts from it, puts in
 * a real DOOR.SYS and moves the caller to where that file points. runBbs() writes a description,
 * lists the files, runs the program and lists them again. The difference relies on both listings
 * being sorted, as TempDir::files() leaves them.
 */
#include "support/bbs_run.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <stdexcept>

#include "platform/line_end.hpp"

namespace kestrin::testing {

using fixtures::dayNumber;

fixtures::Bbs sampleBbs() {
    fixtures::Bbs bbs = fixtures::bbsAt({"1", "2", "USERS/", "CFG/", 16, "MM/DD/YY"});
    bbs.confDesc->conferences = {{"Main board", "CONF0/", {}},
                                 {"Programming", "CONF1/", {}},
                                 {"Amiga", "CONF2/", {}},
                                 {"Trading post", "CONF3/", {}}};
    // Records count from 0, so the caller is JOHN SAMPLE at index 2. His last use at 18 * 3600 +
    // 42 * 60 seconds shows as 18:42, and his 25 is the last value in kSampleOutput.
    bbs.allUsers->records = {
        {"SYSOP", 1, dayNumber(1992, 7, 31), 8 * 3600, 0, 'A', 100, 100, 100},
        {"MARY MODEM", 2, dayNumber(1991, 1, 2), 9 * 3600 + 5 * 60, 127, 'A', 10, 20, 30},
        {"JOHN SAMPLE", 9, dayNumber(1992, 7, 30), 18 * 3600 + 42 * 60, 0, 'Z', 25, 400, 5},
        {"PETE PACKET", 4, dayNumber(1990, 3, 4), 23 * 3600, 8, 'Z', 1, 2, 3},
    };
    bbs.master = dosLines({"@TCDATE@|@TCTIME@|@PROT@|@PACKER@|@MAXCONF@"});
    return bbs;
}

std::filesystem::path realDropFileDir(const std::string& folder) {
    return std::filesystem::path(KESTRIN_SOURCE_DIR) / "tests/readers/data/real-dropfiles" / folder;
}

void lowerCaseNames(const std::filesystem::path& root) {
    // The paths are gathered before anything is renamed, so the directory walk never runs over
    // names that change under it. `root` is not among them and keeps its own name.
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) paths.push_back(entry.path());
    // Longer first: every entry is renamed before its directory.
    std::sort(paths.begin(), paths.end(), [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return a.string().size() > b.string().size();
    });
    for (const auto& path : paths) {
        std::string name = path.filename().string();
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // The parent part still has its old spelling at this point, because the directory's turn
        // comes later.
        if (name != path.filename().string()) std::filesystem::rename(path, path.parent_path() / name);
    }
}

void writeRealDropFileTree(const std::filesystem::path& root, const RealDropFileTree& tree) {
    fixtures::Bbs bbs = sampleBbs();
    const auto dropFile = realDropFileDir(tree.folder) / "DOOR.SYS";
    bbs.dropFile->raw = slurp(dropFile);
    // Without the real file the test would check nothing real, so a missing one throws.
    if (!bbs.dropFile->raw) throw std::runtime_error("no real drop file " + dropFile.string());
    bbs.userFilesDir = (root / tree.userFiles).string() + "/";
    bbs.configFilesDir = (root / tree.configFiles).string() + "/";
    auto& conferences = bbs.confDesc->conferences;
    // The list only grows. For conference 7 it goes from 4 entries to 8: indexes 4 to 6 stay as
    // "Other" and index 7 is replaced by the next line.
    if (conferences.size() <= tree.conference) conferences.resize(tree.conference + 1, {"Other", "C:\\OTHER\\", {}});
    conferences[tree.conference] = {"Caller's conference", "C:\\HERE\\", {}};
    bbs.makeConferenceDirs = false;
    auto& records = bbs.allUsers->records;
    // Both records are copied by value, since the resize may move the vector's storage and the
    // assignments overwrite index 2.
    const fixtures::UserRecord caller = records[2];
    const fixtures::UserRecord sysop = records[0];
    if (records.size() <= tree.record) records.resize(tree.record + 1, sysop);
    // The old place gets another user before the caller is put in the new one. For record 43,
    // index 2 becomes MARY MODEM, 4 to 42 are SYSOP and 43 is JOHN SAMPLE. In the other order,
    // record 1 would leave the caller in both places.
    records[2] = records[1];
    records[tree.record] = caller;
    fixtures::writeBbs(root / tree.node, bbs);
    std::filesystem::create_directories(root / "c/HERE");
    // This comes last, so it also covers the files just written and turns c/HERE into c/here.
    lowerCaseNames(root);
}

const std::vector<RealDropFileTree>& realDropFileTrees() {
    // The table is built on the first call and lives until the program ends, so callers may keep
    // the reference.
    static const std::vector<RealDropFileTree> trees = {
        // "\" on both lines: the root of the drive holding the node directory.
        {"cycon-odyssey-1994", 7, 1, "c/nodes/node7", "c", "c"},
        // c:\mystic\data\ and c:\mystic\msgs\, the node directory off the drive; LF line ends.
        {"demoscene-mystic", 0, 1, "node", "c/mystic/data", "c/mystic/msgs"},
        // Mixed line ends, every directory line empty: all in the node directory.
        {"space-ace-sample", 0, 43, "c/doors/node", "c/doors/node", "c/doors/node"},
        // Line 34 is a comment.
        {"edandd-sample", 1, 1, "c/node", "c/node", "c/node"},
        // The short form of 31 lines.
        {"roo-sample", 1, 1, "c/node", "c/node", "c/node"},
    };
    return trees;
}

std::vector<std::string> filesAdded(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::vector<std::string> added;
    // Only new names are found: a file that the run changed or deleted does not show up. Both
    // lists must be sorted for std::set_difference.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    return added;
}

BbsRun runBbs(const TempDir& dir, const fixtures::Bbs& bbs) { return runBbs(dir, bbs, {bbs.masterName}); }

BbsRun runBbs(const TempDir& dir, const fixtures::Bbs& bbs, const std::vector<std::string>& arguments) {
    fixtures::writeBbs(dir.path(), bbs);
    // Listed after the tree is written, so the BBS's own files do not count as created by the run.
    const std::vector<std::string> before = dir.files();
    BbsRun run;
    run.result = runKestrin(dir.path(), arguments);
    run.created = filesAdded(before, dir.files());
    return run;
}

std::string diagnosticProblem(const std::string& err, const std::vector<std::string>& fragments) {
    // The carriage returns must match those of the host's line end: one where it is CR LF, none
    // where it is a bare LF. A stray one inside the line is therefore reported too.
    if (!err.ends_with(platform::lineEnd()) || std::count(err.begin(), err.end(), '\n') != 1 ||
        std::count(err.begin(), err.end(), '\r') !=
            std::count(platform::lineEnd().begin(), platform::lineEnd().end(), '\r'))
        return "not one line ended by this host's line end: \"" + err + "\"";
    // The fragments may stand in any order, and the first one missing ends the check.
    for (const auto& fragment : fragments)
        if (err.find(fragment) == std::string::npos) return "\"" + fragment + "\" missing from \"" + err + "\"";
    return {};
}

}  // namespace kestrin::testing
