// TOMCAT.BBS as a file that is replaced whole: a master that is TOMCAT.BBS
// itself, a TOMCAT.BBS that is a link, and what the new file keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "failure/failure.hpp"
#include "support/bbs_run.hpp"
#include "support/host.hpp"

namespace kestrin::testing {
namespace {

namespace fs = std::filesystem;
using fixtures::Bbs;

// Size and hash keep a failed comparison short to print. std::hash values are only comparable
// within one process, so entries must not be stored or written into a test as constants.
std::string fileEntry(const std::string& bytes) {
    return "file of " + std::to_string(bytes.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>{}(bytes));
}

// Every entry below the directory: a link's target, or a file's bytes.
std::map<std::string, std::string> entries(const TempDir& dir) {
    // The iterator's order is unspecified; the map sorts by name, so two snapshots can be compared
    // directly.
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = entry.path().lexically_relative(dir.path()).generic_string();
        // Links have to be tested first, because is_regular_file follows them: a link to a file
        // would otherwise be recorded as that file, and a dangling one would be left out.
        // Directories get no entry.
        if (entry.is_symlink())
            found[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            found[name] = fileEntry(*slurp(dir.path() / name));
    }
    return found;
}

const std::string kTemplate = "Last call @TCDATE@ @TCTIME@\r\n";

// argument is the name as typed, masterName the upper-case form that the messages must show.
struct SameFileCase {
    const char* what;
    std::function<void(const TempDir&)> make;
    std::string argument;
    std::string masterName;
};

void put(const TempDir& d, const char* name) { d.write(name, kTemplate); }

// The order matters: the host files are written first so the links have their directories, then
// make adds the shared file, and the snapshot is taken last, just before the run.
void expectRefusedAsMaster(const std::vector<SameFileCase>& cases) {
    for (const SameFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Bbs bbs = sampleBbs();
        // Leaves the name MASTER.TXT free, as creating a link fails where a file already exists.
        bbs.master.reset();
        fixtures::writeBbs(dir.path(), bbs);
        c.make(dir);
        const auto before = entries(dir);
        const RunResult run = runKestrin(dir.path(), {c.argument});
        EXPECT_EQ(run.out, startLines() + "Unable to open " + c.masterName + "\r\n");
        EXPECT_EQ(run.exitCode, kExitFailure);
        EXPECT_EQ(run.err,
                  stderrLine("kestrin: master file \"" + c.masterName + "\": is the TOMCAT.BBS being written"));
        EXPECT_EQ(entries(dir), before) << "the template, TOMCAT.BBS and the host files are as they were";
    }
}

// With a hard link the two names differ and neither is a link to be resolved, so comparing paths
// could not find the match.
TEST(ReplaceE2e, AMasterThatIsTomcatBbsCannotBeOpenedAndBothStayAsTheyWere) {
    expectRefusedAsMaster({
        {"named directly", [](const TempDir& d) { put(d, "CONF1/TOMCAT.BBS"); }, "conf1/tomcat.bbs",
         "CONF1/TOMCAT.BBS"},
        {"a hard link",
         [](const TempDir& d) {
             put(d, "MASTER.TXT");
             fs::create_hard_link(d.path() / "MASTER.TXT", d.path() / "CONF1/TOMCAT.BBS");
         },
         "master.txt", "MASTER.TXT"},
    });
}

TEST(ReplaceE2e, AMasterLinkedSymbolicallyToTomcatBbsEitherWayCannotBeOpened) {
    TempDir probe;
    // Kept in a test of its own, so that a host without symbolic links still runs the cases above.
    if (const std::string why = host::noSymbolicLinks(probe.path()); !why.empty())
        GTEST_SKIP() << "symbolic links: " << why;
    expectRefusedAsMaster({
        {"the master a symbolic link to TOMCAT.BBS",
         [](const TempDir& d) {
             put(d, "CONF1/TOMCAT.BBS");
             fs::create_symlink("CONF1/TOMCAT.BBS", d.path() / "MASTER.TXT");
         },
         "master.txt", "MASTER.TXT"},
        {"TOMCAT.BBS a symbolic link to the master",
         [](const TempDir& d) {
             put(d, "MASTER.TXT");
             // A relative target is resolved from the link's own directory, here CONF1, hence the
             // leading "../".
             fs::create_symlink("../MASTER.TXT", d.path() / "CONF1/TOMCAT.BBS");
         },
         "master.txt", "MASTER.TXT"},
    });
}

TEST(ReplaceE2e, ATomcatBbsThatIsALinkIsReplacedAndWhatItLedToIsKept) {
    TempDir plain;
    if (const std::string why = host::noSymbolicLinks(plain.path()); !why.empty())
        GTEST_SKIP() << "symbolic links: " << why;
    // This has to be fatal: the next line dereferences the output without checking that it exists.
    ASSERT_EQ(runBbs(plain, sampleBbs()).result.exitCode, kExitNormal);
    const std::string expected = *slurp(plain.path() / "CONF1/TOMCAT.BBS");
    // One target exists and holds data that could be overwritten, the other is missing and could
    // be created by writing through the link.
    for (const char* target : {"../USERS/ALLUSERS.DAT", "../CFG/NOSUCH.DAT"}) {
        SCOPED_TRACE(target);
        TempDir dir;
        fixtures::writeBbs(dir.path(), sampleBbs());
        fs::create_symlink(target, dir.path() / "CONF1/TOMCAT.BBS");
        auto before = entries(dir);
        const BbsRun run = runBbs(dir, sampleBbs());
        EXPECT_EQ(run.result.exitCode, kExitNormal) << run.result.err;
        EXPECT_FALSE(fs::is_symlink(dir.path() / "CONF1/TOMCAT.BBS"));
        // The only difference allowed is this entry, turning from a link into a regular file with
        // the normal output.
        before["CONF1/TOMCAT.BBS"] = fileEntry(expected);
        EXPECT_EQ(entries(dir), before) << "the link's target is neither written nor created";
    }
}

TEST(ReplaceE2e, TomcatBbsKeepsItsPermissionBitsWhetherWrittenOrLeftEmpty) {
    KESTRIN_SKIP_UNLESS_POSIX("permission bits");
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        TempDir dir;
        Bbs bbs = sampleBbs();
        if (fails) bbs.master.reset();
        dir.write("CONF1/TOMCAT.BBS", "the previous caller's header\r\n");
        // Mode 0604 is not what common umasks give a new file, so the bits can match only if they
        // were carried over.
        fs::permissions(dir.path() / "CONF1/TOMCAT.BBS",
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        const BbsRun run = runBbs(dir, bbs);
        EXPECT_EQ(run.result.exitCode, fails ? kExitFailure : kExitNormal);
        // The old header must be gone either way: replaced by output on success, by nothing when
        // the master is missing.
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS")->empty(), fails);
        EXPECT_EQ(fs::status(dir.path() / "CONF1/TOMCAT.BBS").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        // TOMCAT.BBS existed before the run, so it doesn't count as created, and no other new file
        // may remain.
        EXPECT_EQ(run.created, std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace kestrin::testing
