// Each TOMCAT.BBS that a run must refuse, as another node user would meet
// it: kestrin refuses it before any work ("Unable to open", one stderr line,
// every file as it was), and kestrin-inspect foresees exactly that line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "support/bbs_run.hpp"
#include "support/e2e.hpp"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using testing::slurp;

// It differs both from root and from the node user 65534, so a link given to this user is neither
// the runner's own nor the directory owner's.
constexpr uid_t kOwner = 4321;  // the user who wrote TOMCAT.BBS before

// Every file below `root` with its bytes, or where a link leads.
std::map<std::string, std::string> contents(const fs::path& root) {
    // The map is ordered by relative name, so two snapshots compare equal whatever order the
    // directory is walked in. Modes, owners and directories are not recorded: an extra empty
    // directory would not show as a difference.
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // Links are tested first because is_regular_file() follows them. Otherwise a link to
        // OTHER.BBS would be recorded by its target's bytes, and replacing it with a plain copy
        // would go unnoticed.
        if (entry.is_symlink())
            all[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            all[name] = slurp(entry.path()).value_or("?");
    }
    return all;
}

TEST(OutputPlanE2e, WhatMustBeRefusedIsRefusedBeforeAnyWorkAndForeseen) {
    // Only root can give the link to kOwner and let setpriv take on another user's ids.
    if (::geteuid() != 0) GTEST_SKIP() << "acting as a node user needs root";
    const std::string setpriv = "/usr/bin/setpriv";
    if (::access(setpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << setpriv;
    struct Case {
        const char* what;
        mode_t conferenceMode;
        std::function<void(const fs::path& root)> make;  // TOMCAT.BBS in CONF1, as its owner left it
        const char* reason;
        const char* appendOnly = nullptr;  // made append-only (chattr +a) for the run
    };
    // Both names share one inode, so mode 0666 applies to TOMCAT.BBS as well. The node user may
    // therefore write the file, and the refusal has to come from the link itself or from the
    // directory.
    const auto hardLinkTo = [](const char* file) {
        return [file](const fs::path& root) {
            fs::create_hard_link(root / file, root / "CONF1/TOMCAT.BBS");
            ::chmod((root / file).c_str(), 0666);
        };
    };
    // The target is relative to CONF1, so it leads to OTHER.BBS in the root. lchown() changes the
    // owner of the link and not of that file.
    const auto ownersLink = [](const fs::path& root) {
        fs::create_symlink("../OTHER.BBS", root / "CONF1/TOMCAT.BBS");
        ::lchown((root / "CONF1/TOMCAT.BBS").c_str(), kOwner, kOwner);
    };
    // A copy has an inode of its own with a single link, and anyone may write it, so neither link
    // count nor file mode can be the cause of the refusal.
    const auto ownersFile = [](const fs::path& root) {
        std::filesystem::copy_file(root / "OTHER.BBS", root / "CONF1/TOMCAT.BBS");
        ::chmod((root / "CONF1/TOMCAT.BBS").c_str(), 0666);
    };
    // In mode 01777 the node user may create files but not replace or remove those of others; in
    // 0555 it may not create any. The same link thus meets two different reasons, depending on its
    // directory alone.
    const std::vector<Case> cases = {
        {"the user file, in a sticky directory", 01777, hardLinkTo("USERS/ALLUSERS.DAT"),
         "it is the same file as ALLUSERS.DAT (USERS/ALLUSERS.DAT), which the run reads"},
        {"DOOR.SYS, in a directory this user may not write", 0555, hardLinkTo("DOOR.SYS"),
         "it is the same file as DOOR.SYS (DOOR.SYS), which the run reads"},
        {"another file, in a sticky directory", 01777, hardLinkTo("OTHER.BBS"),
         "it has more than one link: written in place, as its directory requires, it would change the file of its "
         "other names too"},
        {"another user's link, in a sticky directory", 01777, ownersLink,
         "it is another user's symbolic link in a sticky directory, which this user may not replace"},
        {"a link, in a directory this user may not write", 0555, ownersLink,
         "it is a symbolic link in a directory that takes no new file, and a link is never written through"},
        {"an append-only file", 0777, ownersFile, "it is append-only, so it can be neither replaced nor emptied",
         "CONF1/TOMCAT.BBS"},
        {"an append-only directory", 0777, ownersFile,
         "it is in an append-only directory, where no file can be replaced or removed", "CONF1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        fixtures::writeBbs(dir.path(), testing::sampleBbs());
        dir.write("OTHER.BBS", "another file\r\n");
        ::chmod((dir.path() / "OTHER.BBS").c_str(), 0666);
        // The node user is neither owner nor group here, so the last digit counts: 5 lets it enter
        // and list the root but create nothing there.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        c.make(dir.path());
        ASSERT_EQ(::chmod((dir.path() / "CONF1").c_str(), c.conferenceMode), 0);
        const std::string chattr = c.appendOnly ? "chattr -f " + (dir.path() / c.appendOnly).string() : "";
        if (c.appendOnly && std::system((chattr + " +a 2>/dev/null").c_str()) != 0) {
            std::cout << "skipped (this file system keeps no append-only flag): " << c.what << "\n";
            // This gives up one case only; GTEST_SKIP would return from the whole test and drop
            // the cases after it.
            continue;
        }
        const auto before = contents(dir.path());
        // Clearing the groups matters as much as the ids, since root's supplementary groups could
        // still grant access. What follows "--" is the program and its own argument.
        auto asNode = [&](const char* program) {
            return testing::runProgram(
                setpriv, dir.path(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program, "master.txt"});
        };
        // The forecast comes first, so that it judges the directory before kestrin has had a
        // chance to change it. The one snapshot comparison below then covers both programs.
        const testing::RunResult foreseen = asNode(KESTRIN_INSPECT_BINARY);
        const testing::RunResult done = asNode(KESTRIN_BINARY);
        const std::string line = "kestrin: TOMCAT.BBS \"CONF1/TOMCAT.BBS\": cannot create: ";
        EXPECT_EQ(done.exitCode, 1);
        EXPECT_EQ(done.out, testing::startLines() + "Unable to open CONF1/TOMCAT.BBS\r\n");
        EXPECT_EQ(done.err, line + c.reason + "\n");
        EXPECT_EQ(foreseen.exitCode, 1) << foreseen.out;
        // The next check includes this one. When only that one fails, the reason is right and the
        // text or indent around it is wrong.
        EXPECT_NE(foreseen.out.find(c.reason), std::string::npos) << foreseen.out;
        EXPECT_NE(foreseen.out.find("    " + line + c.reason + "\n"), std::string::npos) << foreseen.out;
        EXPECT_EQ(contents(dir.path()), before) << "nothing is written, nothing left behind";
        if (c.appendOnly) {
            EXPECT_EQ(std::system((chattr + " -a").c_str()), 0);
        }
        ::chmod((dir.path() / "CONF1").c_str(), 0755);
    }
}

}  // namespace
}  // namespace kestrin
