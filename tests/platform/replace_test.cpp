// Replacing a file as a whole, on this machine's file system: what the new
// file replaces, what it takes from the old one, what it refuses, and that
// nothing of it remains unless it was committed.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "failure/failure.hpp"
#include "platform/os.hpp"
#include "support/bbs_run.hpp"
#include "support/e2e.hpp"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempDir;
using Files = std::vector<std::string>;

platform::Os& os() { return platform::nativeOs(); }

platform::NewOutput create(const fs::path& name, std::span<const FileRef* const> inputs = {}) {
    return os().createOutput(name.string(), inputs);
}

// Writes `bytes` into the output file for `name` and commits it.
platform::OsError replaceWith(const fs::path& name, const std::string& bytes) {
    auto created = create(name);
    if (!created.ok()) return created.error;
    const auto written = created.file->write(bytes.data(), bytes.size());
    if (!written.ok()) return written.error;
    return created.file->commit();
}

mode_t modeOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st.st_mode;
}

struct stat statOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st;
}

// Runs `act` in a child process as the user and group `id` (an id no one
// uses here, so another node user); its exit code, or -1.
int asUser(uid_t id, const std::function<int()>& act) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(99);
        ::_exit(act());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

constexpr uid_t kNodeUser = 65534;  // nobody, nogroup
constexpr uid_t kOwner = 4321;      // the user who wrote TOMCAT.BBS before

mode_t umaskDefault() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

TEST(Replace, TheOldFileStaysWholeUntilTheNewOneIsCommittedAndNothingElseRemains) {
    TempDir dir;
    dir.write("TOMCAT.BBS", "old\r\n");
    const fs::path name = dir.path() / "TOMCAT.BBS";
    auto created = create(name);
    ASSERT_TRUE(created.ok()) << created.error.text;
    ASSERT_TRUE(created.file->write("new\r\n", 5).ok());
    EXPECT_EQ(slurp(dir.path() / "TOMCAT.BBS"), "old\r\n");
    EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), "TOMCAT.BBS") << "the new file has no name yet";
    EXPECT_FALSE(created.file->commit());
    EXPECT_EQ(slurp(dir.path() / "TOMCAT.BBS"), "new\r\n");

    {
        auto abandoned = create(name);
        ASSERT_TRUE(abandoned.ok());
        ASSERT_TRUE(abandoned.file->write("lost", 4).ok());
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
    for (const Case& c : {Case{"a link to a host file", "../USERS/ALLUSERS.DAT"},
                          Case{"a dangling link", "../USERS/NOSUCH.DAT"}, Case{"a loop of links", "TOMCAT.BBS"}}) {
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
        {"a new file in a directory this user may not write",
         [](const TempDir& d) {
             d.write("RO/Y", "kept");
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
        auto created = create(dir.path() / c.name);
        EXPECT_FALSE(created.ok());
        EXPECT_EQ(dir.files(), before);
        if (c.needsNonRoot && fs::exists(dir.path() / c.name)) {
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
        auto created = create(dir.path() / name);
        ASSERT_TRUE(created.ok()) << name << ": " << created.error.text;
        ASSERT_TRUE(created.file->write("dropped", 7).ok());
        EXPECT_FALSE(created.file->commitEmpty()) << name;
    }
    // Also after a commit that failed: its new file is gone, a new empty one takes the place.
    auto failed = create(dir.path() / "CONF1/TOMCAT.BBS");
    ASSERT_TRUE(failed.ok());
    ASSERT_EQ(::chmod((dir.path() / "CONF1").c_str(), 0500), 0);
    const bool denied = ::geteuid() != 0;
    if (denied) {
        EXPECT_TRUE(failed.file->commit()) << "the directory may not be written";
    }
    ASSERT_EQ(::chmod((dir.path() / "CONF1").c_str(), 0700), 0);
    EXPECT_FALSE(failed.file->commitEmpty());
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "");
    EXPECT_EQ(modeOf(dir.path() / "CONF1/TOMCAT.BBS"), S_IFREG | 0640);
    EXPECT_EQ(slurp(dir.path() / "CONF1/LINKED.BBS"), "");
    EXPECT_FALSE(fs::is_symlink(dir.path() / "CONF1/LINKED.BBS"));
    EXPECT_EQ(slurp(dir.path() / "CONF1/NEW.BBS"), "");
    EXPECT_EQ(slurp(dir.path() / "TARGET"), "target bytes");
    EXPECT_EQ(dir.files(), (Files{"CONF1/LINKED.BBS", "CONF1/NEW.BBS", "CONF1/TOMCAT.BBS", "TARGET"}));
}

// Another node user's TOMCAT.BBS that this one may write: replaced where
// the directory lets it, else written in place; the group kept where this
// user may give it.
TEST(Replace, AnotherNodeUsersFileIsReplacedOrWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
    struct Case {
        const char* what;
        mode_t directoryMode;
        gid_t fileGroup;
        bool inPlace;    // the same file, its owner and group as they were
        gid_t newGroup;  // a replacement's group
    };
    const std::vector<Case> cases = {
        {"a sticky directory", 01777, kNodeUser, true, 0},
        {"a directory this user may not write", 0555, kNodeUser, true, 0},
        {"a shared directory, the group this user's", 0777, kNodeUser, false, kNodeUser},
        {"a shared directory, a group this user may not give", 0777, kOwner, false, kNodeUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("CONF1/TOMCAT.BBS", "the previous caller's longer header\r\n");
        const fs::path conference = dir.path() / "CONF1";
        const fs::path name = conference / "TOMCAT.BBS";
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(name.c_str(), kOwner, c.fileGroup), 0);
        ASSERT_EQ(::chmod(name.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(conference.c_str(), c.directoryMode), 0);
        const struct stat before = statOf(name);
        EXPECT_EQ(asUser(kNodeUser, [&] { return replaceWith(name, "new\r\n") ? 1 : 0; }), 0);
        EXPECT_EQ(slurp(name), "new\r\n");
        const struct stat after = statOf(name);
        EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
        EXPECT_EQ(after.st_uid, c.inPlace ? kOwner : kNodeUser);
        EXPECT_EQ(after.st_gid, c.inPlace ? c.fileGroup : c.newGroup);
        EXPECT_EQ(after.st_mode & 0777, 0666u);
        // Left empty in place as well.
        EXPECT_EQ(asUser(kNodeUser,
                         [&] {
                             auto created = create(name);
                             return created.ok() && !created.file->commitEmpty() ? 0 : 1;
                         }),
                  0);
        EXPECT_EQ(slurp(name), "");
        EXPECT_EQ(dir.files(), Files{"CONF1/TOMCAT.BBS"});
        ::chmod(conference.c_str(), 0755);
    }
}

// The whole program as that node user: kestrin-inspect foresees the run,
// which writes TOMCAT.BBS in place in a sticky conference directory.
TEST(Replace, KestrinWritesAnotherNodeUsersFileInPlaceAsKestrinInspectForesees) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
    const std::string setpriv = "/usr/bin/setpriv";
    if (::access(setpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << setpriv;
    const std::string inspect = KESTRIN_INSPECT_BINARY;
    if (inspect.empty()) GTEST_SKIP() << "kestrin-inspect is not built";
    TempDir dir;
    fixtures::writeBbs(dir.path(), testing::sampleBbs());
    const fs::path name = dir.path() / "CONF1/TOMCAT.BBS";
    dir.write("CONF1/TOMCAT.BBS", "the previous caller's header\r\n");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(name.c_str(), kOwner, kNodeUser), 0);
    ASSERT_EQ(::chmod(name.c_str(), 0664), 0);
    ASSERT_EQ(::chmod((dir.path() / "CONF1").c_str(), 01777), 0);
    const std::vector<std::string> asNode = {"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    auto run = [&](const char* program) {
        std::vector<std::string> arguments = asNode;
        arguments.insert(arguments.end(), {program, "master.txt"});
        return testing::runProgram(setpriv, dir.path(), arguments);
    };
    const testing::RunResult foreseen = run(inspect.c_str());
    EXPECT_EQ(foreseen.exitCode, kExitNormal) << foreseen.out << foreseen.err;
    EXPECT_EQ(slurp(name), "the previous caller's header\r\n") << "kestrin-inspect writes nothing";
    const testing::RunResult done = run(KESTRIN_BINARY);
    EXPECT_EQ(done.exitCode, kExitNormal) << done.err;
    EXPECT_EQ(slurp(name), testing::kSampleOutput);
    EXPECT_EQ(statOf(name).st_uid, kOwner) << "the same file, written in place";
    ::chmod((dir.path() / "CONF1").c_str(), 0755);
}

// The whole run with TOMCAT.BBS a link to itself: replaced, as a dangling
// link is (the master's comparison with it finds no file).
TEST(Replace, KestrinReplacesALoopOfLinks) {
    TempDir dir;
    fixtures::writeBbs(dir.path(), testing::sampleBbs());
    fs::create_symlink("TOMCAT.BBS", dir.path() / "CONF1/TOMCAT.BBS");
    const testing::RunResult run = testing::runKestrin(dir.path(), {"master.txt"});
    EXPECT_EQ(run.exitCode, kExitNormal) << run.err;
    EXPECT_FALSE(fs::is_symlink(dir.path() / "CONF1/TOMCAT.BBS"));
    EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), testing::kSampleOutput);
}

// Another node's rename, which some network file systems make in two steps,
// can hide TOMCAT.BBS from the run's first look at it: the run looks again
// instead of failing with "No such file or directory".
TEST(Replace, ATomcatBbsHiddenForAMomentByAnotherNodesRenameIsLookedAtAgain) {
    const std::string strace = "/usr/bin/strace";
    if (::access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << strace;
    if (std::getenv("KESTRIN_UNDER_VALGRIND") != nullptr) GTEST_SKIP() << "under valgrind: no strace";
    TempDir dir;
    fixtures::writeBbs(dir.path(), testing::sampleBbs());
    dir.write("CONF1/TOMCAT.BBS", "the previous caller's header\r\n");
    const fs::path name = dir.path() / "CONF1/TOMCAT.BBS";
    const std::string stats = "stat,newfstatat,statx";
    // LeakSanitizer cannot work under strace.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(asan == nullptr ? "" : asan) + ":detect_leaks=0";
    const testing::RunResult run = testing::runProgram(
        strace, dir.path(),
        {"-f", "-o", "/dev/null", "-E", noLeakCheck, "-P", "CONF1/TOMCAT.BBS", "-e", "trace=" + stats, "-e",
         "inject=" + stats + ":error=ENOENT:when=1", KESTRIN_BINARY, "master.txt"});
    EXPECT_EQ(run.exitCode, kExitNormal) << run.err;
    EXPECT_EQ(slurp(name), testing::kSampleOutput);
}

TEST(Replace, TheOldFilesGroupIsKeptWhereThisUserMayGiveIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file any group needs root";
    TempDir dir;
    dir.write("TOMCAT.BBS", "old");
    const fs::path name = dir.path() / "TOMCAT.BBS";
    ASSERT_EQ(::chown(name.c_str(), 0, kOwner), 0);
    ASSERT_FALSE(replaceWith(name, "new"));
    EXPECT_EQ(statOf(name).st_gid, kOwner);
}

// Temporaries that killed runs left behind are removed by a later run that
// replaces the same file (one in sixteen cleans, at random), but never one a
// live run holds or may yet rename, nor a file of another shape.
TEST(Replace, LeftoverTemporariesOfKilledRunsAreRemoved) {
    TempDir dir;
    dir.write("TOMCAT.BBS", "old");
    struct Leftover {
        const char* name;
        long age;     // seconds since it was last written; negative: ahead of the clock
        bool locked;  // by a run still writing it
        bool removed;
    };
    const std::vector<Leftover> leftovers = {
        {".TOMCAT.BBS.4242-0badcafe", 7200, false, true},
        {".TOMCAT.BBS.4246-0000abcd", -7200, false, true},  // a clock set back
        {".TOMCAT.BBS.4243-00000001", 7200, true, false},
        {".TOMCAT.BBS.4244-deadbeef", 60, false, false},
        {".TOMCAT.BBS.4247-00000003", -60, false, false},
        {".TOMCAT.BBS.bak", 7200, false, false},
        {".TOMCAT.BBS.2024-1231", 7200, false, false},  // a sysop's copies of other shapes
        {".TOMCAT.BBS.19920809-0", 7200, false, false},
        {".TOMCAT.BBS.0424-deadbeef", 7200, false, false},
        {".TOMCAT.BBS.4248-DEADBEEF", 7200, false, false},
        {".TOMCAT.BBS.4249-deadbeef0", 7200, false, false},
        {".OTHER.BBS.4245-00000002", 7200, false, false},
    };
    std::vector<int> held;
    Files kept = {"TOMCAT.BBS"};
    for (const Leftover& l : leftovers) {
        dir.write(l.name, "a full TOMCAT.BBS");
        const fs::path path = dir.path() / l.name;
        const timespec times[2] = {{::time(nullptr) - l.age, 0}, {::time(nullptr) - l.age, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        if (l.locked) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
            held.push_back(fd);
        }
        if (!l.removed) kept.push_back(l.name);
    }
    std::sort(kept.begin(), kept.end());
    // (15/16)^600 is below 1e-16: a run that cleans comes long before.
    int runs = 0;
    while (runs < 600 && dir.files() != kept) {
        ASSERT_FALSE(replaceWith(dir.path() / "TOMCAT.BBS", "new"));
        ++runs;
    }
    EXPECT_EQ(dir.files(), kept);
    EXPECT_GT(runs, 0);
    for (const int fd : held) ::close(fd);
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
