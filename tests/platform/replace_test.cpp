// Replacing a file as a whole, on this machine's file system: what the new
// file replaces, what it takes from the old one, what it refuses, and that
// nothing of it remains unless it was committed.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "failure/failure.hpp"
#include "platform/os.hpp"
#include "support/bbs_run.hpp"
#include "support/e2e.hpp"
#include "support/started.hpp"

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

// Uses lstat, so a link is reported as a link and not as its target. The result includes the file
// type, which lets a test compare with S_IFREG plus permission bits.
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
    // Expectations that fail inside the child are not counted by the parent's test run, so `act`
    // has to report through its exit code.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. 99 marks a failed switch. _exit ends the child without running the destructors
        // and exit handlers it shares with the parent, so nothing is flushed twice.
        if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(99);
        ::_exit(act());
    }
    int status = 0;
    // A child killed by a signal also gives -1, so a crash is not mistaken for an exit code.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

constexpr uid_t kNodeUser = 65534;  // nobody, nogroup
// Also used as a group number. It differs from kNodeUser so that owner and group show whether a
// file was kept or made new.
constexpr uid_t kOwner = 4321;      // the user who wrote TOMCAT.BBS before

// The mask can be read only by setting it, so it is put back at once. It belongs to the whole
// process: a file made by another thread in between would get no mask. A mask of 022 gives 0644.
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
    // Targets are read relative to CONF1, where the link lies. The third link therefore names
    // itself and can never be followed to a file.
    for (const Case& c : {Case{"a link to a host file", "../USERS/ALLUSERS.DAT"},
                          Case{"a dangling link", "../USERS/NOSUCH.DAT"}, Case{"a loop of links", "TOMCAT.BBS"}}) {
        SCOPED_TRACE(c.what);
        const fs::path name = dir.path() / "CONF1/TOMCAT.BBS";
        // Clears the regular file that the pass before put in the link's place; on the first pass
        // there is nothing to remove.
        fs::remove(name);
        fs::create_symlink(c.target, name);
        EXPECT_FALSE(replaceWith(name, "header\r\n"));
        EXPECT_FALSE(fs::is_symlink(name));
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "header\r\n");
        EXPECT_EQ(slurp(dir.path() / "USERS/ALLUSERS.DAT"), "user records");
        // The full list also shows that NOSUCH.DAT was not made by writing through the dangling
        // link.
        EXPECT_EQ(dir.files(), (Files{"CONF1/TOMCAT.BBS", "USERS/ALLUSERS.DAT"}));
    }
}

TEST(Replace, TheNewFileTakesThePermissionBitsOfTheOneItReplaces) {
    TempDir dir;
    const fs::path name = dir.path() / "TOMCAT.BBS";
    ASSERT_FALSE(replaceWith(name, "first"));
    EXPECT_EQ(modeOf(name) & 07777, umaskDefault()) << "a new file: the umask's default";
    // Execute bits are never part of 0666 less the umask, so 0755 can come only from the file
    // being replaced.
    for (const mode_t mode : {0640, 0604, 0755, 0600}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(name.c_str(), mode), 0);
        EXPECT_FALSE(replaceWith(name, "again"));
        EXPECT_EQ(modeOf(name) & 07777, mode);
    }
    // Through a link: the bits of the file it leads to.
    dir.write("REAL", "");
    // The result must combine both: the bits of REAL, but a regular file where the link was. That
    // is why the whole mode is compared below, type included.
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
    // The target is relative to CONF1, so the link points to itself.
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
    // Options already set are kept and this one is added behind them, where it overrides an
    // earlier detect_leaks. With none set the value is ":detect_leaks=0".
    const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(asan == nullptr ? "" : asan) + ":detect_leaks=0";
    // strace makes the first matching look at TOMCAT.BBS fail with ENOENT and lets later ones
    // through, so only a run that looks again can succeed. -P limits this to the one path, -f
    // follows child processes, and the trace itself is thrown away. Three call names are given
    // because the C library decides which one is used.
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
    // A group other than root's own, so that it can appear on the new file only by being copied
    // from the old one.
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
    // The same contents as MASTER.TXT, so a comparison of bytes instead of file identity would
    // wrongly call them equal.
    dir.write("OTHER.TXT", "template");
    fs::create_hard_link(dir.path() / "MASTER.TXT", dir.path() / "HARD.TXT");
    fs::create_symlink("MASTER.TXT", dir.path() / "SOFT.TXT");
    // Opened through the link, so the handle belongs to MASTER.TXT itself and the other names are
    // measured against that.
    const auto opened = os().openShared((dir.path() / "SOFT.TXT").string());
    ASSERT_TRUE(opened.ok());
    struct Case {
        const char* name;
        bool same;
    };
    // A missing name and a path that goes through a file are plain answers of "not the same", not
    // errors, so ok() must hold for them too.
    for (const Case& c : {Case{"MASTER.TXT", true}, Case{"HARD.TXT", true}, Case{"SOFT.TXT", true},
                          Case{"OTHER.TXT", false}, Case{"MISSING.TXT", false}, Case{"OTHER.TXT/X", false}}) {
        SCOPED_TRACE(c.name);
        const auto same = os().sameFile(opened.value, (dir.path() / c.name).string());
        EXPECT_TRUE(same.ok()) << same.error.text;
        EXPECT_EQ(same.value, c.same);
    }
    os().close(opened.value);
}

// The sample BBS with its master replaced by `master` (the file a run
// copies), CONF1/TOMCAT.BBS holding `previous`.
void writeSample(const TempDir& dir, const std::string& master, const std::string& previous) {
    fixtures::Bbs bbs = testing::sampleBbs();
    bbs.master = master;
    fixtures::writeBbs(dir.path(), bbs);
    dir.write("CONF1/TOMCAT.BBS", previous);
}

// Lines that differ from caller to caller all through the file.
std::string masterOf(const std::string& caller, std::size_t bytes) {
    std::string master;
    for (int line = 0; master.size() < bytes; ++line)
        master += caller + " line " + std::to_string(line) + ": last call @TCDATE@ @TCTIME@, @MAXDOWN@ down\r\n";
    return master;
}

const std::string kPrevious = "the previous caller's header\r\n";

#if defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#elif defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
const std::string kSetpriv = "/usr/bin/setpriv";

// Why this test cannot act as a node user (kNodeUser) here; empty if it can.
std::string noNodeUser() {
    if (::geteuid() != 0) return "acting as a second user needs root";
    if (::access(kSetpriv.c_str(), X_OK) != 0) return "no " + kSetpriv;
    return {};
}

// setpriv's arguments that run `program` with `arguments` as the node user.
std::vector<std::string> asNode(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

testing::RunResult runAsNode(const fs::path& directory, const std::vector<std::string>& arguments) {
    return testing::runProgram(kSetpriv, directory, asNode(KESTRIN_BINARY, arguments));
}

// Makes CONF1/TOMCAT.BBS another node user's, writable by all, in a
// conference directory of `mode`, where the node user may write it but not
// put a new file in its place.
void shareInPlace(const TempDir& dir, mode_t mode) {
    const fs::path name = dir.path() / "CONF1/TOMCAT.BBS";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(name.c_str(), kOwner, kNodeUser), 0);
    ASSERT_EQ(::chmod(name.c_str(), 0666), 0);
    ASSERT_EQ(::chmod((dir.path() / "CONF1").c_str(), mode), 0);
}

// Every file below the directory with its bytes.
std::map<std::string, std::string> contents(const TempDir& dir) {
    std::map<std::string, std::string> all;
    for (const std::string& file : dir.files()) all[file] = slurp(dir.path() / file).value_or("(unreadable)");
    return all;
}

// Written in place, TOMCAT.BBS would overwrite whatever else it is: a hard
// link to a file the run reads, or to any other file, is refused before any
// work, and so is the file of an input that is a symbolic link to it.
TEST(Replace, ATomcatBbsThatIsAnotherFileTooIsRefusedBeforeAnyWork) {
    if (const std::string why = noNodeUser(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* what;
        std::string other;  // the other name of TOMCAT.BBS's file
        mode_t conferenceMode;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"ALLUSERS.DAT, in a sticky directory", "USERS/ALLUSERS.DAT", 01777, "is the same file as ALLUSERS.DAT"},
        {"DOOR.SYS, in a sticky directory", "DOOR.SYS", 01777, "is the same file as DOOR.SYS"},
        {"TOMCAT.CFG, in a sticky directory", "CFG/TOMCAT.CFG", 01777, "is the same file as TOMCAT.CFG"},
        {"MAKEWILD.DAT, in a sticky directory", "CFG/MAKEWILD.DAT", 01777, "is the same file as MAKEWILD.DAT"},
        {"ALLUSERS.DAT, in a directory this user may not write", "USERS/ALLUSERS.DAT", 0555,
         "is the same file as ALLUSERS.DAT"},
        {"MAKEWILD.DAT, in a directory this user may not write", "CFG/MAKEWILD.DAT", 0555,
         "is the same file as MAKEWILD.DAT"},
        {"a file the run does not read, in a sticky directory", "KEEP.TXT", 01777, "more than one link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeSample(dir, "@TCDATE@\r\n", kPrevious);
        if (!dir.exists(c.other)) dir.write(c.other, "another file's bytes");
        const fs::path name = dir.path() / "CONF1/TOMCAT.BBS";
        fs::remove(name);
        // The node user may write the other file, as a BBS's node users may.
        ASSERT_EQ(::chmod((dir.path() / c.other).c_str(), 0666), 0);
        fs::create_hard_link(dir.path() / c.other, name);
        shareInPlace(dir, c.conferenceMode);
        const auto before = contents(dir);
        const testing::RunResult run = runAsNode(dir.path(), {"master.txt"});
        EXPECT_EQ(run.exitCode, kExitFailure);
        EXPECT_EQ(run.out, testing::startLines() + "Unable to open CONF1/TOMCAT.BBS\r\n");
        EXPECT_EQ(testing::diagnosticProblem(run.err, {"TOMCAT.BBS", c.reason}), "");
        EXPECT_EQ(contents(dir), before) << "every file as it was";
    }

    // Replaced rather than written in place, it would still be the input's
    // file no more: refused as well, for any user.
    TempDir dir;
    writeSample(dir, "@TCDATE@\r\n", "");
    const fs::path users = dir.path() / "USERS/ALLUSERS.DAT";
    fs::copy_file(users, dir.path() / "CONF1/TOMCAT.BBS", fs::copy_options::overwrite_existing);
    fs::remove(users);
    fs::create_symlink("../CONF1/TOMCAT.BBS", users);
    const auto before = contents(dir);
    const testing::RunResult run = testing::runKestrin(dir.path(), {"master.txt"});
    EXPECT_EQ(run.exitCode, kExitFailure);
    EXPECT_EQ(run.out, testing::startLines() + "Unable to open CONF1/TOMCAT.BBS\r\n");
    EXPECT_EQ(testing::diagnosticProblem(run.err, {"is the same file as ALLUSERS.DAT"}), "");
    EXPECT_EQ(contents(dir), before);
}

// Node users writing one TOMCAT.BBS in place at once take turns under its
// lock: it ends as one caller's complete text (no mix, no NUL bytes, no cut
// file), and every run ends normally or says why it could not write.
TEST(Replace, NodeUsersWritingInPlaceAtOnceLeaveOneCallersCompleteText) {
    if (const std::string why = noNodeUser(); !why.empty()) GTEST_SKIP() << why;
    if (std::getenv("KESTRIN_UNDER_VALGRIND") != nullptr) GTEST_SKIP() << "under valgrind: the runs are all alike";
    constexpr int kNodes = 24;
    TempDir dir;
    // The host files beside the node directories, each node's caller with a
    // master of its own.
    fixtures::Bbs bbs = testing::sampleBbs();
    bbs.dropFile->configDir = "../CFG/";
    bbs.dropFile->userFileDir = "../USERS/";
    for (auto& conference : bbs.confDesc->conferences) conference.dir = "../" + conference.dir;
    std::vector<fs::path> nodes;
    std::set<std::string> outputs;
    for (int n = 1; n <= kNodes; ++n) {
        nodes.push_back(dir.path() / ("NODE" + std::to_string(n)));
        bbs.master.emplace();
        for (int line = 0; line < (kSanitized ? 3000 : 24000); ++line)
            *bbs.master += "Node " + std::to_string(n) + ", line " + std::to_string(line) +
                           ": last call @TCDATE@ @TCTIME@, @MAXDOWN@ down\r\n";
        fixtures::writeBbs(nodes.back(), bbs);
        bbs.makewild.reset();
        bbs.confDesc.reset();
        bbs.doorConfigInConfigDir.reset();
        bbs.allUsers.reset();
        bbs.makeConferenceDirs = false;
    }
    dir.write("CONF1/TOMCAT.BBS", kPrevious);
    shareInPlace(dir, 01777);
    const fs::path name = dir.path() / "CONF1/TOMCAT.BBS";
    const ino_t file = statOf(name).st_ino;

    // Each caller's text: the first's, told apart by its node's number.
    ASSERT_EQ(runAsNode(nodes.front(), {"master.txt"}).exitCode, kExitNormal);
    const std::string first = *slurp(name);
    for (int n = 1; n <= kNodes; ++n) {
        std::string text;
        for (std::size_t at = 0, line; at < first.size(); at = line) {
            line = first.find('\n', at) + 1;
            text += "Node " + std::to_string(n) + "," + first.substr(at + 7, line - at - 7);
        }
        outputs.insert(text);
    }
    // Under a sanitizer a round takes seconds: one is enough to run the lock's code there.
    for (int round = 0; round < (kSanitized ? 1 : 8); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        dir.write("CONF1/TOMCAT.BBS", kPrevious);
        std::vector<testing::RunResult> results(nodes.size());
        std::vector<std::thread> running;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            running.emplace_back([&, n] { results[n] = runAsNode(nodes[n], {"master.txt"}); });
        for (auto& run : running) run.join();
        for (const testing::RunResult& result : results) {
            if (result.exitCode == kExitNormal) {
                EXPECT_EQ(result.err, "");
                continue;
            }
            // Only a lock held past the wait may keep a run from writing.
            EXPECT_EQ(result.exitCode, kExitFailure);
            EXPECT_EQ(result.out, testing::startLines() + "Unable to open ../CONF1/TOMCAT.BBS\r\n");
            EXPECT_EQ(testing::diagnosticProblem(result.err, {"TOMCAT.BBS", "locked"}), "");
        }
        const std::string left = slurp(name).value_or("(missing)");
        EXPECT_EQ(outputs.count(left), 1u) << left.size() << " bytes, " << std::count(left.begin(), left.end(), '\0')
                                           << " NUL bytes: not one caller's complete text";
        EXPECT_EQ(statOf(name).st_ino, file) << "written in place";
        EXPECT_EQ(testing::entriesOf(dir.path() / "CONF1"), std::vector<std::string>{"TOMCAT.BBS"});
    }
}

// Whether process `pid` holds open a file whose link in /proc contains `part`.
bool holds(pid_t pid, const std::string& part) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().find(part) != std::string::npos) return true;
    }
    return false;
}

// A SIGKILL while TOMCAT.BBS is written in place leaves the previous
// caller's whole text (before it was emptied) or a prefix of this caller's,
// never this caller's text followed by the previous one's tail.
TEST(Replace, ASigkillWhileWritingInPlaceLeavesThePreviousTextOrAPrefixOfTheNew) {
    if (const std::string why = noNodeUser(); !why.empty()) GTEST_SKIP() << why;
    // A process killed by SIGKILL leaves memcheck's log unfinished.
    if (std::getenv("KESTRIN_UNDER_VALGRIND") != nullptr) GTEST_SKIP() << "under valgrind: killed runs";
    std::string previous;
    for (int line = 0; previous.size() < (6u << 20); ++line)
        previous += "The previous caller's line " + std::to_string(line) + "\r\n";
    TempDir dir;
    writeSample(dir, masterOf("This caller", 4 << 20), previous);
    shareInPlace(dir, 01777);
    const fs::path name = dir.path() / "CONF1/TOMCAT.BBS";
    ASSERT_EQ(runAsNode(dir.path(), {"master.txt"}).exitCode, kExitNormal);
    const std::string complete = *slurp(name);
    ASSERT_LT(complete.size(), previous.size());

    struct Moment {
        const char* what;
        std::function<bool(const testing::Started&)> reached;
    };
    const std::vector<Moment> moments = {
        {"TOMCAT.BBS open", [](const testing::Started& run) { return holds(run.pid(), "CONF1/TOMCAT.BBS"); }},
        {"after the first block", [](const testing::Started& run) { return run.bytesWritten() >= (1 << 16); }},
        {"half way", [&](const testing::Started& run) { return run.bytesWritten() >= complete.size() / 2; }},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.what);
        bool killed = false;
        for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
            dir.write("CONF1/TOMCAT.BBS", previous);
            testing::Started run(kSetpriv, dir.path(), asNode(KESTRIN_BINARY, {"master.txt"}), {}, {});
            bool ended = false;
            testing::waitUntil([&] { return (ended = run.ended()) || moment.reached(run); });
            if (ended) continue;  // too fast for the moment: again
            ::kill(run.pid(), SIGKILL);
            EXPECT_EQ(run.wait().signal, SIGKILL);
            killed = true;
            const std::string left = slurp(name).value_or("(missing)");
            EXPECT_TRUE(left == previous || complete.compare(0, left.size(), left) == 0)
                << left.size() << " bytes, neither the previous text nor a prefix of this caller's";
            EXPECT_EQ(testing::entriesOf(dir.path() / "CONF1"), std::vector<std::string>{"TOMCAT.BBS"});
        }
        EXPECT_TRUE(killed) << "five runs ended before the moment";
    }
}

// A reader's lease on TOMCAT.BBS (a file server's, say) is broken as the
// system asks: a run writing it in place waits until the reader lets go,
// instead of failing at once.
TEST(Replace, AReadersLeaseIsWaitedForByARunWritingInPlace) {
    if (const std::string why = noNodeUser(); !why.empty()) GTEST_SKIP() << why;
    if (std::getenv("KESTRIN_UNDER_VALGRIND") != nullptr) GTEST_SKIP() << "under valgrind: a waiting run";
    TempDir dir;
    writeSample(dir, "@TCDATE@\r\n", kPrevious);
    shareInPlace(dir, 01777);
    const fs::path name = dir.path() / "CONF1/TOMCAT.BBS";
    // The break is signalled to the holder, this test: SIGIO would end it.
    const auto earlier = std::signal(SIGIO, SIG_IGN);
    const int reader = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    if (::fcntl(reader, F_SETLEASE, F_RDLCK) != 0) {
        const int error = errno;
        ::close(reader);
        std::signal(SIGIO, earlier);
        GTEST_SKIP() << "no leases here: " << std::strerror(error);
    }
    testing::Started run(kSetpriv, dir.path(), asNode(KESTRIN_BINARY, {"master.txt"}), {}, {});
    bool ended = false;
    const bool waits =
        testing::waitUntil([&] { return (ended = run.ended()) || run.waitingIn() == SYS_openat; }) && !ended;
    EXPECT_TRUE(waits) << "the run did not wait for the lease";
    if (waits) {
        ::usleep(100000);
        EXPECT_FALSE(run.ended()) << "it waits while the reader holds the file";
        EXPECT_EQ(slurp(name), kPrevious);
    }
    ::fcntl(reader, F_SETLEASE, F_UNLCK);
    ::close(reader);
    const testing::RunResult result = run.wait();
    std::signal(SIGIO, earlier);
    EXPECT_EQ(result.exitCode, kExitNormal) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(slurp(name), kPrevious);
}

// What changes in the conference directory while a run works: the run is
// stopped (SIGSTOP) once it has made its new file, the change made, and the
// run continued. It keeps to the directory it opened, and a failed run
// empties only the TOMCAT.BBS it found there.
TEST(Replace, ARunKeepsToTheDirectoryAndTheFileItFoundAtTheStart) {
    if (std::getenv("KESTRIN_UNDER_VALGRIND") != nullptr) GTEST_SKIP() << "under valgrind: stopped runs";
    const std::string master = masterOf("Caller", 2 << 20);
    std::string complete;
    {
        TempDir alone;
        writeSample(alone, master, kPrevious);
        ASSERT_EQ(testing::runKestrin(alone.path(), {"master.txt"}).exitCode, kExitNormal);
        complete = *slurp(alone.path() / "CONF1/TOMCAT.BBS");
    }
    const std::string other = "another node's complete header\r\n";
    const std::string otherConference = "the other conference's header\r\n";
    struct Case {
        const char* what;
        bool fails;  // the master ends with a line too long
        std::function<void(const TempDir&)> change;
        std::string left;  // in CONFA/TOMCAT.BBS; CONFB's stays as it was
    };
    const std::vector<Case> cases = {
        {"the conference directory, a link, re-pointed at another", false,
         [](const TempDir& d) {
             fs::create_directory_symlink("CONFB", d.path() / "CONF1.new");
             fs::rename(d.path() / "CONF1.new", d.path() / "CONF1");
         },
         complete},
        {"a failed run, after another node put its TOMCAT.BBS in place", true,
         [&](const TempDir& d) {
             d.write("CONFA/TOMCAT.NEW", other);
             fs::rename(d.path() / "CONFA/TOMCAT.NEW", d.path() / "CONFA/TOMCAT.BBS");
         },
         other},
        {"a failed run, nothing changed", true, [](const TempDir&) {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeSample(dir, c.fails ? master + std::string(40000, 'X') + "\r\n" : master, kPrevious);
        fs::rename(dir.path() / "CONF1", dir.path() / "CONFA");
        dir.write("CONFB/TOMCAT.BBS", otherConference);
        const Files before = dir.files();
        bool changed = false;
        testing::RunResult result;
        for (int attempt = 0; attempt < 5 && !changed; ++attempt) {
            dir.write("CONFA/TOMCAT.BBS", kPrevious);
            fs::remove(dir.path() / "CONF1");
            fs::create_directory_symlink("CONFA", dir.path() / "CONF1");
            testing::Started run(dir.path(), {"master.txt"});
            bool ended = false;
            testing::waitUntil([&] { return (ended = run.ended()) || holds(run.pid(), " (deleted)"); });
            if (ended) continue;
            ::kill(run.pid(), SIGSTOP);
            testing::waitUntil([&] { return run.isStopped(); });
            c.change(dir);
            changed = true;
            ::kill(run.pid(), SIGCONT);
            result = run.wait();
        }
        ASSERT_TRUE(changed) << "five runs ended before their new file was seen";
        EXPECT_EQ(result.exitCode, c.fails ? kExitFailure : kExitNormal) << result.err;
        const std::string left = slurp(dir.path() / "CONFA/TOMCAT.BBS").value_or("(missing)");
        EXPECT_TRUE(left == c.left) << left.size() << " bytes, expected " << c.left.size();
        EXPECT_EQ(slurp(dir.path() / "CONFB/TOMCAT.BBS"), otherConference);
        EXPECT_EQ(dir.files(), before) << "no temporary remains";
    }
}
// A sysop's test run as root keeps the node user's file the node user's:
// its owner, group and mode, so that the node user's next run (in a sticky
// directory too) still writes it.
TEST(Replace, ARunAsRootKeepsTheOldFilesOwnerSoItsNodeUserMayStillWriteIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    struct Case {
        const char* what;
        mode_t directoryMode, fileMode;
        uid_t owner;
        gid_t group;
    };
    for (const Case& c : {Case{"a private file", 0777, 0600, kNodeUser, kNodeUser},
                          Case{"a sticky directory", 01777, 0640, kNodeUser, kOwner},
                          Case{"another node user's, root's group", 0777, 0664, kOwner, 0}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("CONF1/TOMCAT.BBS", kPrevious);
        const fs::path name = dir.path() / "CONF1/TOMCAT.BBS";
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(name.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(name.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod((dir.path() / "CONF1").c_str(), c.directoryMode), 0);
        ASSERT_FALSE(replaceWith(name, "root's test\r\n"));
        const struct stat after = statOf(name);
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.group);
        EXPECT_EQ(after.st_mode & 07777, c.fileMode);
        EXPECT_EQ(asUser(c.owner, [&] { return replaceWith(name, "the node's\r\n") ? 1 : 0; }), 0);
        EXPECT_EQ(slurp(name), "the node's\r\n");
        EXPECT_EQ(dir.files(), Files{"CONF1/TOMCAT.BBS"});
    }
}

constexpr const char* kAccessList = "system.posix_acl_access";
constexpr const char* kDefaultList = "system.posix_acl_default";

// An access list as the kernel keeps it: (tag, permissions, id) entries.
std::string accessList(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string value;
    auto put = [&](std::uint32_t x, int bytes) {
        for (int i = 0; i < bytes; ++i) value += static_cast<char>((x >> (8 * i)) & 0xFF);
    };
    put(2, 4);  // the format's version
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return value;
}

std::optional<std::string> listOf(const fs::path& file, const char* kind = kAccessList) {
    char value[1024];
    const ssize_t n = ::getxattr(file.c_str(), kind, value, sizeof value);
    if (n < 0) return std::nullopt;
    return std::string(value, static_cast<std::size_t>(n));
}

// The old file's access list goes to the new file, whether written or left
// empty; an old file without one leaves the new one without one, whatever
// the directory's default list would give it.
TEST(Replace, TheOldFilesAccessListIsKeptAndNoneComesFromTheDirectory) {
    constexpr std::uint32_t kObject = 0xFFFFFFFF;  // the entries of owner, group, mask, others
    const std::string grants =
        accessList({{0x01, 6, kObject}, {0x02, 6, kOwner}, {0x04, 4, kObject}, {0x10, 6, kObject}, {0x20, 4, kObject}});
    const std::string shutsOut =
        accessList({{0x01, 6, kObject}, {0x02, 0, kOwner}, {0x04, 4, kObject}, {0x10, 4, kObject}, {0x20, 4, kObject}});
    struct Case {
        const char* what;
        std::optional<std::string> list;         // the old file's
        std::optional<std::string> defaultList;  // the directory's
    };
    const std::vector<Case> cases = {
        {"a list that grants another user rw-", grants, std::nullopt},
        {"a list that shuts another user out", shutsOut, std::nullopt},
        {"none, in a directory whose default grants rw-", std::nullopt, grants},
    };
    for (const Case& c : cases) {
        for (const bool empty : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (empty ? ", left empty" : ", written"));
            TempDir dir;
            dir.write("CONF1/TOMCAT.BBS", kPrevious);
            const fs::path name = dir.path() / "CONF1/TOMCAT.BBS";
            ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
            if (c.list && ::setxattr(name.c_str(), kAccessList, c.list->data(), c.list->size(), 0) != 0)
                GTEST_SKIP() << "no access lists on this file system: " << std::strerror(errno);
            if (c.defaultList && ::setxattr((dir.path() / "CONF1").c_str(), kDefaultList, c.defaultList->data(),
                                            c.defaultList->size(), 0) != 0)
                GTEST_SKIP() << "no default access lists on this file system: " << std::strerror(errno);
            const std::optional<std::string> before = listOf(name);
            const mode_t mode = modeOf(name);
            auto created = create(name);
            ASSERT_TRUE(created.ok()) << created.error.text;
            ASSERT_TRUE(created.file->write("new\r\n", 5).ok());
            EXPECT_FALSE(empty ? created.file->commitEmpty() : created.file->commit());
            EXPECT_EQ(slurp(name), empty ? "" : "new\r\n");
            EXPECT_EQ(listOf(name), before);
            EXPECT_EQ(modeOf(name), mode);
        }
    }
}

// Where the new file is made by name (no /proc here, as in a chroot), it is
// made with no access for others and given the old file's mode only after
// its owner and group: nobody else can open it meanwhile.
TEST(Replace, TheNamedTemporaryIsPrivateUntilItHasTheOldFilesOwner) {
    const std::string strace = "/usr/bin/strace";
    if (::access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << strace;
    if (std::getenv("KESTRIN_UNDER_VALGRIND") != nullptr) GTEST_SKIP() << "under valgrind: no strace";
    TempDir dir;
    writeSample(dir, "@TCDATE@\r\n", kPrevious);
    const fs::path name = dir.path() / "CONF1/TOMCAT.BBS";
    ASSERT_EQ(::chmod(name.c_str(), 0644), 0);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(asan == nullptr ? "" : asan) + ":detect_leaks=0";
    auto traced = [&](const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"-f", "-y", "-o", (dir.path() / "trace").string(), "-E", noLeakCheck};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {KESTRIN_BINARY, "master.txt"});
        const testing::RunResult run = testing::runProgram(strace, dir.path(), arguments);
        std::vector<std::string> lines;
        std::istringstream trace(slurp(dir.path() / "trace").value_or(""));
        for (std::string line; std::getline(trace, line);) lines.push_back(line);
        fs::remove(dir.path() / "trace");
        return std::pair(run, lines);
    };
    // Which of the run's access tests asks for /proc.
    const auto [clean, accesses] = traced({"-e", "trace=access"});
    ASSERT_EQ(clean.exitCode, kExitNormal) << clean.err;
    const auto proc = std::find_if(accesses.begin(), accesses.end(),
                                   [](const std::string& l) { return l.find("\"/proc/self/fd\"") != l.npos; });
    ASSERT_NE(proc, accesses.end()) << "the run never asks for /proc";
    const std::string when = std::to_string(proc - accesses.begin() + 1);

    const auto injected =
        traced({"-e", "trace=access,openat,fchown,fchmod", "-e", "inject=access:error=ENOENT:when=" + when});
    const testing::RunResult& run = injected.first;
    const std::vector<std::string>& lines = injected.second;
    EXPECT_EQ(run.exitCode, kExitNormal) << run.err;
    auto position = [&](const std::string& call, const std::string& part) {
        return std::find_if(
                   lines.begin(), lines.end(),
                   [&](const std::string& l) { return l.find(" " + call + "(") != l.npos && l.find(part) != l.npos; }) -
               lines.begin();
    };
    const auto made = position("openat", ".TOMCAT.BBS.");
    ASSERT_LT(made, static_cast<long>(lines.size())) << "no named temporary was made";
    EXPECT_NE(lines[static_cast<std::size_t>(made)].find("O_CREAT|O_EXCL|O_NOCTTY|O_CLOEXEC, 0600)"), std::string::npos)
        << lines[static_cast<std::size_t>(made)];
    const auto owned = position("fchown", ".TOMCAT.BBS.");
    const auto widened = position("fchmod", ".TOMCAT.BBS.");
    EXPECT_LT(made, owned);
    EXPECT_LT(owned, widened) << "its mode is widened only once owner and group are set";
    EXPECT_LT(widened, static_cast<long>(lines.size()));
    EXPECT_EQ(modeOf(name), S_IFREG | 0644);
    EXPECT_EQ(testing::entriesOf(dir.path() / "CONF1"), std::vector<std::string>{"TOMCAT.BBS"});
}

// A failed run leaves TOMCAT.BBS empty only where it is still the file found
// at the start; where that cannot be told, the run says so instead of
// leaving the previous caller's file as if it had been emptied.
TEST(Replace, AFailedRunThatCannotTellTomcatBbsIsStillItsOwnSaysItLeftItAsItWas) {
    const std::string strace = "/usr/bin/strace";
    if (::access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << strace;
    if (std::getenv("KESTRIN_UNDER_VALGRIND") != nullptr) GTEST_SKIP() << "under valgrind: no strace";
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(asan == nullptr ? "" : asan) + ":detect_leaks=0";
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "the look succeeds" : "the look fails");
        TempDir dir;
        // The master's last line is too long: the run fails after creating its file.
        writeSample(dir, "@TCDATE@\r\n" + std::string(40000, 'X') + "\r\n", kPrevious);
        // The directory's third look at a name is the one that tells.
        std::vector<std::string> arguments = {"-f", "--quiet=path-resolution",
                                              "-o", (dir.path() / "trace").string(),
                                              "-E", noLeakCheck,
                                              "-P", "CONF1",
                                              "-e", "trace=statx"};
        if (!told) arguments.insert(arguments.end(), {"-e", "inject=statx:error=EIO:when=3"});
        arguments.insert(arguments.end(), {KESTRIN_BINARY, "master.txt"});
        const testing::RunResult run = testing::runProgram(strace, dir.path(), arguments);
        const std::string trace = slurp(dir.path() / "trace").value_or("");
        fs::remove(dir.path() / "trace");
        EXPECT_EQ(run.exitCode, kExitFailure);
        if (told) {
            EXPECT_EQ(testing::diagnosticProblem(run.err, {"master file", "32767"}), "");
            EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), "");
        } else {
            const std::size_t injected = trace.find("(INJECTED)");
            ASSERT_NE(injected, std::string::npos);
            EXPECT_NE(trace.rfind("\"TOMCAT.BBS\"", injected), std::string::npos) << trace;
            EXPECT_EQ(testing::diagnosticProblem(run.err, {"master file", "cannot leave empty", "Input/output error"}),
                      "");
            EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), kPrevious);
        }
        EXPECT_EQ(testing::entriesOf(dir.path() / "CONF1"), std::vector<std::string>{"TOMCAT.BBS"});
    }
}

// Sets or clears the append-only flag; false where the file system has none.
bool appendOnly(const fs::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// An append-only TOMCAT.BBS can be neither replaced nor emptied, and an
// append-only directory takes no rename: found before any work.
TEST(Replace, AnAppendOnlyFileOrDirectoryIsRefusedBeforeAnyWork) {
    if (::geteuid() != 0) GTEST_SKIP() << "the append-only flag needs root";
    for (const char* flagged : {"CONF1/TOMCAT.BBS", "CONF1"}) {
        SCOPED_TRACE(flagged);
        TempDir dir;
        writeSample(dir, "@TCDATE@\r\n", kPrevious);
        const fs::path path = dir.path() / flagged;
        if (!appendOnly(path, true))
            GTEST_SKIP() << "no append-only flag on this file system (tmpfs, overlay): " << std::strerror(errno);
        const testing::RunResult run = testing::runKestrin(dir.path(), {"master.txt"});
        appendOnly(path, false);
        EXPECT_EQ(run.exitCode, kExitFailure);
        EXPECT_EQ(run.out, testing::startLines() + "Unable to open CONF1/TOMCAT.BBS\r\n");
        EXPECT_EQ(testing::diagnosticProblem(run.err, {"TOMCAT.BBS", "append-only"}), "");
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS"), kPrevious);
        EXPECT_EQ(testing::entriesOf(dir.path() / "CONF1"), std::vector<std::string>{"TOMCAT.BBS"});
    }
}

}  // namespace
}  // namespace kestrin
