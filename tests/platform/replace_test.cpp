// Replacing a file as a whole, on this machine's file system: what the new
// file replaces, what it takes from the old one, what it refuses, and that
// nothing of it remains unless it was committed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/os.hpp"
#include "support/e2e.hpp"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempDir;
using Files = std::vector<std::string>;

platform::Os& os() { return platform::nativeOs(); }

// Writes `bytes` into a replacement for `name` and commits it.
platform::OsError replaceWith(const fs::path& name, const std::string& bytes) {
    auto created = os().createReplacement(name.string());
    if (!created.ok()) return created.error;
    const auto written = os().write(created.file.handle, bytes.data(), bytes.size());
    if (!written.ok()) return written.error;
    return created.file.commit();
}

mode_t modeOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st.st_mode;
}

mode_t umaskDefault() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

TEST(Replace, TheOldFileStaysWholeUntilTheNewOneIsCommittedAndNothingElseRemains) {
    TempDir dir;
    dir.write("TOMCAT.BBS", "old\r\n");
    const fs::path name = dir.path() / "TOMCAT.BBS";
    auto created = os().createReplacement(name.string());
    ASSERT_TRUE(created.ok()) << created.error.text;
    ASSERT_TRUE(os().write(created.file.handle, "new\r\n", 5).ok());
    EXPECT_EQ(slurp(dir.path() / "TOMCAT.BBS"), "old\r\n");
    EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), "TOMCAT.BBS") << "the new file has no name yet";
    EXPECT_FALSE(created.file.commit());
    EXPECT_EQ(slurp(dir.path() / "TOMCAT.BBS"), "new\r\n");

    {
        auto abandoned = os().createReplacement(name.string());
        ASSERT_TRUE(abandoned.ok());
        ASSERT_TRUE(os().write(abandoned.file.handle, "lost", 4).ok());
        platform::Replacement moved = std::move(abandoned.file);  // one owner, whoever holds it
        EXPECT_EQ(abandoned.file.handle, platform::kNoHandle);
    }
    EXPECT_EQ(slurp(dir.path() / "TOMCAT.BBS"), "new\r\n");
    EXPECT_EQ(dir.files(), Files{"TOMCAT.BBS"});
}

TEST(Replace, ALinkIsReplacedAndItsTargetNeverWritten) {
    TempDir dir;
    dir.write("USERS/ALLUSERS.DAT", "user records");
    fs::create_directory(dir.path() / "CONF1");
    struct Case {
        const char* what;
        const char* target;
    };
    for (const Case& c :
         {Case{"a link to a host file", "../USERS/ALLUSERS.DAT"}, Case{"a dangling link", "../USERS/NOSUCH.DAT"}}) {
        SCOPED_TRACE(c.what);
        const fs::path name = dir.path() / "CONF1/TOMCAT.BBS";
        fs::remove(name);
        fs::create_symlink(c.target, name);
        EXPECT_FALSE(replaceWith(name, "header\r\n"));
        EXPECT_FALSE(fs::is_symlink(name));
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "header\r\n");
        EXPECT_EQ(slurp(dir.path() / "USERS/ALLUSERS.DAT"), "user records");
        EXPECT_EQ(dir.files(), (Files{"CONF1/TOMCAT.BBS", "USERS/ALLUSERS.DAT"}));
    }
}

TEST(Replace, TheNewFileTakesThePermissionBitsOfTheOneItReplaces) {
    TempDir dir;
    const fs::path name = dir.path() / "TOMCAT.BBS";
    ASSERT_FALSE(replaceWith(name, "first"));
    EXPECT_EQ(modeOf(name) & 07777, umaskDefault()) << "a new file: the umask's default";
    for (const mode_t mode : {0640, 0604, 0755, 0600}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(name.c_str(), mode), 0);
        EXPECT_FALSE(replaceWith(name, "again"));
        EXPECT_EQ(modeOf(name) & 07777, mode);
    }
    // Through a link: the bits of the file it leads to.
    dir.write("REAL", "");
    ASSERT_EQ(::chmod((dir.path() / "REAL").c_str(), 0620), 0);
    fs::remove(name);
    fs::create_symlink("REAL", name);
    EXPECT_FALSE(replaceWith(name, "linked"));
    EXPECT_EQ(modeOf(name), S_IFREG | 0620);
}

TEST(Replace, WhatCouldNotBeWrittenBeforeIsRefusedAndLeftAsItWas) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> make;
        std::string name;
        bool needsNonRoot = false;
    };
    const std::vector<Case> cases = {
        {"a directory", [](const TempDir& d) { fs::create_directory(d.path() / "X"); }, "X"},
        {"a FIFO", [](const TempDir& d) { ::mkfifo((d.path() / "X").c_str(), 0600); }, "X"},
        {"a link to a device", [](const TempDir& d) { fs::create_symlink("/dev/null", d.path() / "X"); }, "X"},
        {"a link to a directory", [](const TempDir& d) { fs::create_symlink(".", d.path() / "X"); }, "X"},
        {"a missing directory", [](const TempDir&) {}, "NOSUCH/X"},
        {"a directory that is a file", [](const TempDir& d) { d.write("F", "f"); }, "F/X"},
        {"a name holding a zero byte", [](const TempDir&) {}, std::string("X\0Y", 3)},
        {"a file this user may not write",
         [](const TempDir& d) {
             d.write("X", "kept");
             ::chmod((d.path() / "X").c_str(), 0444);
         },
         "X", true},
        {"a directory this user may not write",
         [](const TempDir& d) {
             d.write("RO/X", "kept");
             ::chmod((d.path() / "RO").c_str(), 0555);
         },
         "RO/X", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && ::geteuid() == 0) {
            std::cout << "skipped (root may write anything): " << c.what << "\n";
            continue;
        }
        TempDir dir;
        c.make(dir);
        const Files before = dir.files();
        auto created = os().createReplacement((dir.path() / c.name).string());
        EXPECT_FALSE(created.ok());
        created.file.abandon();
        EXPECT_EQ(dir.files(), before);
        if (c.needsNonRoot) {
            EXPECT_EQ(slurp(dir.path() / c.name), "kept");
        }
    }
}

TEST(Replace, LeavingEmptyReplacesTheFileOrTheLinkByAnEmptyFile) {
    TempDir dir;
    dir.write("TARGET", "target bytes");
    dir.write("CONF1/TOMCAT.BBS", "the previous caller's header");
    ASSERT_EQ(::chmod((dir.path() / "CONF1/TOMCAT.BBS").c_str(), 0640), 0);
    fs::create_symlink("../TARGET", dir.path() / "CONF1/LINKED.BBS");
    for (const char* name : {"CONF1/TOMCAT.BBS", "CONF1/LINKED.BBS", "CONF1/NEW.BBS"}) {
        auto created = os().createReplacement((dir.path() / name).string());
        ASSERT_TRUE(created.ok()) << name << ": " << created.error.text;
        ASSERT_TRUE(os().write(created.file.handle, "dropped", 7).ok());
        EXPECT_FALSE(created.file.commitEmpty()) << name;
    }
    // Also after a commit that failed: its new file is gone, a new empty one takes the place.
    auto failed = os().createReplacement((dir.path() / "CONF1/TOMCAT.BBS").string());
    ASSERT_TRUE(failed.ok());
    ASSERT_EQ(::chmod((dir.path() / "CONF1").c_str(), 0500), 0);
    const bool denied = ::geteuid() != 0;
    if (denied) {
        EXPECT_TRUE(failed.file.commit()) << "the directory may not be written";
    }
    ASSERT_EQ(::chmod((dir.path() / "CONF1").c_str(), 0700), 0);
    EXPECT_FALSE(failed.file.commitEmpty());
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "");
    EXPECT_EQ(modeOf(dir.path() / "CONF1/TOMCAT.BBS"), S_IFREG | 0640);
    EXPECT_EQ(slurp(dir.path() / "CONF1/LINKED.BBS"), "");
    EXPECT_FALSE(fs::is_symlink(dir.path() / "CONF1/LINKED.BBS"));
    EXPECT_EQ(slurp(dir.path() / "CONF1/NEW.BBS"), "");
    EXPECT_EQ(slurp(dir.path() / "TARGET"), "target bytes");
    EXPECT_EQ(dir.files(), (Files{"CONF1/LINKED.BBS", "CONF1/NEW.BBS", "CONF1/TOMCAT.BBS", "TARGET"}));
}

TEST(Replace, SameFileFollowsLinksAndComparesDeviceAndFileNumber) {
    TempDir dir;
    dir.write("MASTER.TXT", "template");
    dir.write("OTHER.TXT", "template");
    fs::create_hard_link(dir.path() / "MASTER.TXT", dir.path() / "HARD.TXT");
    fs::create_symlink("MASTER.TXT", dir.path() / "SOFT.TXT");
    const auto opened = os().openShared((dir.path() / "SOFT.TXT").string());
    ASSERT_TRUE(opened.ok());
    struct Case {
        const char* name;
        bool same;
    };
    for (const Case& c : {Case{"MASTER.TXT", true}, Case{"HARD.TXT", true}, Case{"SOFT.TXT", true},
                          Case{"OTHER.TXT", false}, Case{"MISSING.TXT", false}, Case{"OTHER.TXT/X", false}}) {
        SCOPED_TRACE(c.name);
        const auto same = os().sameFile(opened.value, (dir.path() / c.name).string());
        EXPECT_TRUE(same.ok()) << same.error.text;
        EXPECT_EQ(same.value, c.same);
    }
    os().close(opened.value);
}

}  // namespace
}  // namespace kestrin
