// The POSIX directory listing and the DOS name resolver on a real tree.
#include "platform/posix_dirs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace kestrin::platform {
namespace {

namespace fs = std::filesystem;

// kind and list must agree on links: both follow them, so "linked" counts as a directory. A
// dangling link is missing to kind, yet still appears in the listing as an entry that is no
// directory.
TEST(PosixDirectories, KindsAndListings) {
    const testing::TempDir dir;
    const fs::path root = dir.path();
    dir.write("cfg/makewild.dat", "x");
    fs::create_directory(root / "conf1");
    fs::create_directory_symlink(root / "conf1", root / "linked");
    fs::create_symlink(root / "nowhere", root / "dangling");

    PosixDirectories host;
    EXPECT_EQ(host.kind((root / "cfg").string()), names::EntryKind::directory);
    EXPECT_EQ(host.kind((root / "cfg" / "makewild.dat").string()), names::EntryKind::other);
    EXPECT_EQ(host.kind((root / "linked").string()), names::EntryKind::directory);
    EXPECT_EQ(host.kind((root / "dangling").string()), names::EntryKind::missing);
    EXPECT_EQ(host.kind((root / "MAKEWILD.DAT").string()), names::EntryKind::missing);
    // The explicit length keeps the zero byte in the string. A C call given this name would stop
    // there and find the existing directory "cfg", so the name has to be refused as a whole.
    EXPECT_EQ(host.kind(root.string() + std::string("/cfg\0x", 6)), names::EntryKind::missing);

    std::vector<names::Entry> entries;
    ASSERT_EQ(host.list(root.string(), entries), 0);
    // A directory is read in no fixed order, so the entries are sorted before they are checked by
    // index.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // Four entries also means that "." and ".." are left out.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "cfg");
    EXPECT_TRUE(entries[0].directory);
    EXPECT_EQ(entries[1].name, "conf1");
    EXPECT_TRUE(entries[1].directory);
    EXPECT_EQ(entries[2].name, "dangling");
    EXPECT_FALSE(entries[2].directory);
    EXPECT_EQ(entries[3].name, "linked");
    EXPECT_TRUE(entries[3].directory);

    std::vector<names::Entry> none;
    // list returns the errno value itself, with 0 for success.
    EXPECT_EQ(host.list((root / "missing").string(), none), ENOENT);
    EXPECT_EQ(host.list((root / "cfg" / "makewild.dat").string(), none), ENOTDIR);
}

// A file area of a few hundred long names takes many reads of the listing's
// block: none is lost or repeated between them.
TEST(PosixDirectories, AListingOfManyBlocksHasEveryNameOnce) {
    const testing::TempDir dir;
    std::vector<std::string> names;
    // Each name has 37 to 39 characters, which makes about 15 KB of names alone.
    for (int i = 0; i < 400; ++i) {
        names.push_back("a file with a long name, number " + std::to_string(i) + ".ZIP");
        dir.write("area/" + names.back(), "x");
    }
    std::vector<names::Entry> entries;
    ASSERT_EQ(PosixDirectories().list((dir.path() / "area").string(), entries), 0);
    std::vector<std::string> listed;
    for (const auto& entry : entries) listed.push_back(entry.name);
    std::sort(listed.begin(), listed.end());
    // Both sides are sorted as text, so "number 10" comes before "number 2" in each; a lost or
    // repeated name makes the vectors differ.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listed, names);
}

TEST(PosixDirectories, ResolveOnARealTree) {
    const testing::TempDir dir;
    dir.write("bbs/cfg/makewild.dat", "x");
    names::DriveTable drives;
    // Drive C: stands for the temporary directory, so the test needs no fixed path on the machine.
    drives.map('C', dir.path().string());
    PosixDirectories host;
    const auto r = names::resolve("C:\\BBS\\CFG\\MAKEWILD.DAT", drives, "/", host, names::Purpose::open);
    EXPECT_EQ(r.outcome, names::Outcome::found);
    // The result carries the spelling found on disk: BBS, CFG and MAKEWILD.DAT in the DOS name
    // come back in lower case.
    EXPECT_EQ(r.hostPath, (dir.path() / "bbs" / "cfg" / "makewild.dat").string());
}

}  // namespace
}  // namespace kestrin::platform
