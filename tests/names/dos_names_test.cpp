// The DOS name resolver on an in-memory tree: drives, separators, case, 8.3
// fitting, ambiguity, listings that fail, and that a matching name costs one
// lookup.
#include "names/dos_names.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace kestrin::names {
namespace {

// A host file system in memory: absolute paths, each a file or a directory.
// Relative paths are taken from `currentDirectory`, "." and ".." lexically.
class MemoryTree final : public HostDirectories {
public:
    // Must agree with the current directory handed to resolve(). Relative host paths are looked up
    // from here, so with two different values a name would be translated for one place and
    // searched in another.
    std::string currentDirectory = "/";
    // Holds absolute paths without a trailing slash, the form list() compares with. kind() does
    // not consult it, which is what lets a name inside such a directory still be found when
    // spelled exactly.
    std::set<std::string> unlistable;  // may be searched, not listed
    // Error numbers returned by list(). They must differ from 0, which means success.
    static constexpr int kUnlistable = 13;
    static constexpr int kMissing = 2;
    // Both counters go up on entry, so lookups that find nothing are counted too.
    int kindCalls = 0;
    int listCalls = 0;

    explicit MemoryTree(std::initializer_list<std::string> paths) {
        // The root is entered by hand, because the loop over parents in add() begins after the
        // leading slash and would not make it.
        nodes_["/"] = true;
        for (const std::string& path : paths) add(path);
    }

    // A trailing slash makes a directory; parents are made as needed.
    void add(const std::string& path) {
        // Taken from the path as given, since absolute() drops the trailing slash that tells a
        // directory. The path must not be empty.
        const bool directory = path.back() == '/';
        const std::string full = absolute(path);
        // Starts at 1 to skip the leading slash. For "/srv/c/x" it marks "/srv" and then "/srv/c"
        // as directories, and the line after the loop enters the path itself.
        for (std::size_t at = full.find('/', 1); at != std::string::npos; at = full.find('/', at + 1))
            nodes_[full.substr(0, at)] = true;
        nodes_[full] = directory;
    }

    EntryKind kind(const std::string& hostPath) override {
        ++kindCalls;
        const auto it = nodes_.find(absolute(hostPath));
        if (it == nodes_.end()) return EntryKind::missing;
        return it->second ? EntryKind::directory : EntryKind::other;
    }

    // Appends to entries without clearing them, and returns 0 or one of the error numbers above.
    // On an error nothing is appended.
    int list(const std::string& hostDirectory, std::vector<Entry>& entries) override {
        ++listCalls;
        const std::string dir = absolute(hostDirectory);
        if (unlistable.contains(dir)) return kUnlistable;
        const auto it = nodes_.find(dir);
        if (it == nodes_.end() || !it->second) return kMissing;
        // The root already ends in its slash; adding another would give "//", which no stored path
        // starts with.
        const std::string prefix = dir == "/" ? "/" : dir + "/";
        // Picks direct children only: the path must go on after the prefix and have no further
        // slash. The map is ordered by bytes, so names in upper case come before their lower-case
        // twins.
        for (const auto& [path, directory] : nodes_)
            if (path.size() > prefix.size() && path.starts_with(prefix) &&
                path.find('/', prefix.size()) == std::string::npos)
                entries.push_back({path.substr(prefix.size()), directory});
        return 0;
    }

private:
    // Reduces a path to one spelling, so that it can serve as a key: "/srv//c/./bbs/../x" becomes
    // "/srv/c/x". No lookup is made, and a directory named before ".." need not exist.
    std::string absolute(const std::string& path) const {
        const std::string full = path.starts_with("/") ? path : currentDirectory + "/" + path;
        std::vector<std::string> parts;
        std::size_t start = 0;
        // Runs one step past the last character, so that the final component is taken without a
        // slash behind it.
        for (std::size_t i = 0; i <= full.size(); ++i) {
            if (i < full.size() && full[i] != '/') continue;
            const std::string part = full.substr(start, i - start);
            start = i + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                // At the root ".." has nothing to remove and stays there.
                if (!parts.empty()) parts.pop_back();
                continue;
            }
            parts.push_back(part);
        }
        std::string joined;
        for (const std::string& part : parts) joined += "/" + part;
        return joined.empty() ? "/" : joined;
    }

    // Absolute path without trailing slash, except for "/" itself, to whether it is a directory.
    std::map<std::string, bool> nodes_;
};

// Each directory serves certain cases: twice holds two spellings but not the all-capitals one,
// three holds that one too, mixed has a file CFG beside a directory cfg, and conferen and
// longnames hold names for 8.3 fitting. Adding an entry can change what a case finds, most easily
// by making a match ambiguous.
MemoryTree bbsTree() {
    return MemoryTree{
        "/srv/c/bbs/cfg/makewild.dat",
        "/srv/c/bbs/cfg/TOMCAT.CFG",
        "/srv/c/bbs/node1/door.sys",
        "/srv/c/bbs/node2/DOOR.SYS",
        "/srv/c/bbs/conf1/",
        "/srv/c/bbs/conf2/tomcat.bbs",
        "/srv/c/bbs/twice/MakeWild.Dat",
        "/srv/c/bbs/twice/makewild.dat",
        "/srv/c/bbs/three/MAKEWILD.DAT",
        "/srv/c/bbs/three/MakeWild.Dat",
        "/srv/c/bbs/three/makewild.dat",
        "/srv/c/bbs/dup/",
        "/srv/c/bbs/DUP/",
        "/srv/c/bbs/conferen/",
        "/srv/c/bbs/longnames/longfilename.txt",
        "/srv/c/bbs/longnames/LONGFILE.TXT",
        "/srv/c/bbs/longnames/notes.doc",
        "/srv/c/bbs/mixed/CFG",
        "/srv/c/bbs/mixed/cfg/x.dat",
        "/srv/c/bbs/\xC9T\xC9/x.txt",
        "/srv/c/bbs/d/gen/makewild.dat",
        "/srv/bbs/master.txt",
        "/home/sysop/",
    };
}

// C: and D: overlap, so a current directory of /srv/c/bbs/d lies on both and the innermost must
// win. /home/sysop and /srv/bbs lie on neither.
DriveTable bbsDrives() {
    DriveTable drives;
    drives.map('C', "/srv/c");
    drives.map('D', "/srv/c/bbs/d");  // nested inside C:'s folder
    drives.map('E', "/srv/e");        // no such folder
    return drives;
}

// One name with the place it is resolved from and the full result expected. The last two members
// have defaults, so rows without candidates or a host root can leave them out.
struct Case {
    const char* what;
    std::string name;
    std::string currentDirectory;
    Purpose purpose;
    Outcome outcome;
    // Empty when no single host path comes out: ambiguous names, unmapped drives and climbs above
    // a drive's root. A relative name keeps a relative path here.
    std::string hostPath;
    std::vector<std::string> candidates = {};
    bool hostRoot = false;  // taken from the host's / for want of a drive
};

// The first text of a row also becomes its test name, so it must stay unique even after
// punctuation is replaced. As a worked row, CONFERENCES in "fitted directory" matches no entry of
// /srv/c/bbs, is cut to CONFEREN and then matches conferen. TOMCAT.BBS does not exist there and,
// being for creation, keeps its spelling: /srv/c/bbs/conferen/TOMCAT.BBS.
const Case kCases[] = {
    // Names on no drive: relative to the current directory, or host paths.
    {"plain name, exact", "DOOR.SYS", "/srv/c/bbs/node2", Purpose::open, Outcome::found, "DOOR.SYS"},
    {"plain name, lower case on disk", "DOOR.SYS", "/srv/c/bbs/node1", Purpose::open, Outcome::found, "door.sys"},
    {"plain name, missing", "TOMCAT.CFG", "/srv/c/bbs/node1", Purpose::open, Outcome::notFound, "TOMCAT.CFG"},
    {"relative with slash", "CFG/MAKEWILD.DAT", "/srv/c/bbs", Purpose::open, Outcome::found, "cfg/makewild.dat"},
    {"relative with backslash", "CFG\\MAKEWILD.DAT", "/srv/c/bbs", Purpose::open, Outcome::found, "cfg/makewild.dat"},
    {"relative climbing, the host's own ..", "..\\CFG\\MAKEWILD.DAT", "/srv/c/bbs/node1", Purpose::open, Outcome::found,
     "../cfg/makewild.dat"},
    {"absolute host path, upper-cased", "/SRV/BBS/MASTER.TXT", "/home/sysop", Purpose::open, Outcome::found,
     "/srv/bbs/master.txt"},

    // Drive letters.
    {"drive, from its root", "C:\\BBS\\CFG\\MAKEWILD.DAT", "/home/sysop", Purpose::open, Outcome::found,
     "/srv/c/bbs/cfg/makewild.dat"},
    {"drive letter in lower case", "c:\\bbs\\cfg\\makewild.dat", "/home/sysop", Purpose::open, Outcome::found,
     "/srv/c/bbs/cfg/makewild.dat"},
    {"mixed separators on a drive", "C:/BBS\\CFG/MAKEWILD.DAT", "/home/sysop", Purpose::open, Outcome::found,
     "/srv/c/bbs/cfg/makewild.dat"},
    {"mixed separators in a host path", "/SRV/C\\BBS\\CFG/MAKEWILD.DAT", "/home/sysop", Purpose::open, Outcome::found,
     "/srv/c/bbs/cfg/makewild.dat"},
    {"doubled separators", "C:\\BBS\\\\CFG\\MAKEWILD.DAT", "/home/sysop", Purpose::open, Outcome::found,
     "/srv/c/bbs/cfg/makewild.dat"},
    {"drive-relative, current directory on the drive", "C:CFG\\MAKEWILD.DAT", "/srv/c/bbs", Purpose::open,
     Outcome::found, "/srv/c/bbs/cfg/makewild.dat"},
    {"drive-relative, current directory elsewhere", "C:BBS\\CFG\\MAKEWILD.DAT", "/home/sysop", Purpose::open,
     Outcome::found, "/srv/c/bbs/cfg/makewild.dat"},
    {"drive-relative climbing out of the current directory", "C:..\\CFG\\MAKEWILD.DAT", "/srv/c/bbs/node1",
     Purpose::open, Outcome::found, "/srv/c/bbs/cfg/makewild.dat"},
    {".. inside the drive", "C:\\BBS\\NODE1\\..\\CFG\\MAKEWILD.DAT", "/home/sysop", Purpose::open, Outcome::found,
     "/srv/c/bbs/cfg/makewild.dat"},
    {".. at the drive's root", "C:\\..\\srv\\c\\bbs\\cfg\\makewild.dat", "/home/sysop", Purpose::open,
     Outcome::aboveDriveRoot, ""},
    {".. above the root further down", "C:\\BBS\\..\\..\\ETC\\PASSWD", "/home/sysop", Purpose::open,
     Outcome::aboveDriveRoot, ""},
    {"drive-relative .. at the drive's root", "C:..\\X", "/srv/c", Purpose::open, Outcome::aboveDriveRoot, ""},
    {"unmapped drive", "X:\\GEN\\MAKEWILD.DAT", "/home/sysop", Purpose::open, Outcome::unmappedDrive, ""},
    {"drive whose folder is missing", "E:\\GEN\\MAKEWILD.DAT", "/home/sysop", Purpose::open,
     Outcome::driveFolderMissing, "/srv/e"},

    // A leading backslash: the root of the drive holding the current directory.
    {"root-relative on the current drive", "\\BBS\\CFG\\MAKEWILD.DAT", "/srv/c/bbs/node1", Purpose::open,
     Outcome::found, "/srv/c/bbs/cfg/makewild.dat"},
    {"root-relative, the innermost drive", "\\GEN\\MAKEWILD.DAT", "/srv/c/bbs/d", Purpose::open, Outcome::found,
     "/srv/c/bbs/d/gen/makewild.dat"},
    {"root-relative on no drive: the host's root",
     "\\SRV\\BBS\\MASTER.TXT",
     "/home/sysop",
     Purpose::open,
     Outcome::found,
     "/srv/bbs/master.txt",
     {},
     true},
    {"root-relative on no drive, missing",
     "\\CFG\\MAKEWILD.DAT",
     "/home/sysop",
     Purpose::open,
     Outcome::notFound,
     "/CFG/MAKEWILD.DAT",
     {},
     true},
    {"root-relative .. at the drive's root", "\\..\\X", "/srv/c/bbs", Purpose::open, Outcome::aboveDriveRoot, ""},

    // Letter case.
    {"two names differing in case only",
     "C:\\BBS\\TWICE\\MAKEWILD.DAT",
     "/",
     Purpose::open,
     Outcome::ambiguous,
     "",
     {"/srv/c/bbs/twice/MakeWild.Dat", "/srv/c/bbs/twice/makewild.dat"}},
    {"two directories differing in case only",
     "C:\\BBS\\Dup\\X",
     "/",
     Purpose::open,
     Outcome::ambiguous,
     "",
     {"/srv/c/bbs/DUP", "/srv/c/bbs/dup"}},
    {"the exact one among several", "C:\\BBS\\THREE\\MAKEWILD.DAT", "/", Purpose::open, Outcome::found,
     "/srv/c/bbs/three/MAKEWILD.DAT"},
    {"a file does not stand for a directory", "C:\\BBS\\MIXED\\CFG\\X.DAT", "/", Purpose::open, Outcome::found,
     "/srv/c/bbs/mixed/cfg/x.dat"},
    {"bytes above 127 compare as they are", "C:\\BBS\\\xE9T\xE9\\X.TXT", "/", Purpose::open, Outcome::notFound,
     "/srv/c/bbs/\xE9T\xE9/X.TXT"},

    // 8.3.
    {"fitted directory", "C:\\BBS\\CONFERENCES\\TOMCAT.BBS", "/", Purpose::create, Outcome::create,
     "/srv/c/bbs/conferen/TOMCAT.BBS"},
    {"fitted extension", "C:\\BBS\\LONGNAMES\\NOTES.DOCUMENT", "/", Purpose::open, Outcome::found,
     "/srv/c/bbs/longnames/notes.doc"},
    {"fitted from beyond the host's name length, lower case on disk",
     "C:\\BBS\\CONFERENCE" + std::string(300, 'S') + "\\TOMCAT.BBS", "/", Purpose::create, Outcome::create,
     "/srv/c/bbs/conferen/TOMCAT.BBS"},
    {"fitted from beyond the host's name length, upper case on disk",
     "C:\\BBS\\LONGNAMES\\LONGFILE" + std::string(300, 'N') + ".TXT", "/", Purpose::open, Outcome::found,
     "/srv/c/bbs/longnames/LONGFILE.TXT"},
    {"a long name that exists wins over its fitted form", "C:\\BBS\\LONGNAMES\\LONGFILENAME.TXT", "/", Purpose::open,
     Outcome::found, "/srv/c/bbs/longnames/longfilename.txt"},

    // Trailing dots and blanks of a component, which DOS drops.
    {"a directory with a trailing dot", "C:\\BBS\\CFG.\\MAKEWILD.DAT", "/", Purpose::open, Outcome::found,
     "/srv/c/bbs/cfg/makewild.dat"},
    {"a file name with trailing dots and blanks", "C:\\BBS\\CFG\\MAKEWILD.DAT. .", "/", Purpose::open, Outcome::found,
     "/srv/c/bbs/cfg/makewild.dat"},
    {"a new file in a directory with a trailing blank", "C:\\BBS\\CONF1 \\TOMCAT.BBS", "/", Purpose::create,
     Outcome::create, "/srv/c/bbs/conf1/TOMCAT.BBS"},
    {"a relative name with a trailing dot", "CFG.\\MAKEWILD.DAT", "/srv/c/bbs", Purpose::open, Outcome::found,
     "cfg/makewild.dat"},
    {"dots alone stay as written", "C:\\BBS\\...\\X", "/", Purpose::open, Outcome::notFound, "/srv/c/bbs/.../X"},

    // Not found: the host path tried last, the rest as written.
    {"missing file", "C:\\BBS\\CFG\\NOPE.DAT", "/", Purpose::open, Outcome::notFound, "/srv/c/bbs/cfg/NOPE.DAT"},
    {"missing directory", "C:\\BBS\\NOWHERE\\MAKEWILD.DAT", "/", Purpose::open, Outcome::notFound,
     "/srv/c/bbs/NOWHERE/MAKEWILD.DAT"},
    {"directory text without its separator", "C:\\BBSMAKEWILD.DAT", "/", Purpose::open, Outcome::notFound,
     "/srv/c/BBSMAKEWILD.DAT"},

    // TOMCAT.BBS.
    {"create replaces the file of any case", "C:\\BBS\\CONF2\\TOMCAT.BBS", "/", Purpose::create, Outcome::found,
     "/srv/c/bbs/conf2/tomcat.bbs"},
    {"create with the name as formed", "C:\\BBS\\CONF1\\TOMCAT.BBS", "/", Purpose::create, Outcome::create,
     "/srv/c/bbs/conf1/TOMCAT.BBS"},
    {"create needs its directory", "C:\\BBS\\CONF9\\TOMCAT.BBS", "/", Purpose::create, Outcome::notFound,
     "/srv/c/bbs/CONF9/TOMCAT.BBS"},
    {"create never picks one of two",
     "C:\\BBS\\TWICE\\MAKEWILD.DAT",
     "/",
     Purpose::create,
     Outcome::ambiguous,
     "",
     {"/srv/c/bbs/twice/MakeWild.Dat", "/srv/c/bbs/twice/makewild.dat"}},
    {"create of a plain name in the current directory", "TOMCAT.BBS", "/srv/c/bbs/conf2", Purpose::create,
     Outcome::found, "tomcat.bbs"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what << ": " << c.name; }

class ResolveCase : public ::testing::TestWithParam<Case> {};

TEST_P(ResolveCase, GivesTheHostPathOrTheReason) {
    const Case& c = GetParam();
    MemoryTree tree = bbsTree();
    // The tree and resolve() get the same directory, as relative results are looked up against the
    // tree's own.
    tree.currentDirectory = c.currentDirectory;
    const Resolution r = resolve(c.name, bbsDrives(), c.currentDirectory, tree, c.purpose);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.hostPath, c.hostPath);
    EXPECT_EQ(r.candidates, c.candidates);
    EXPECT_EQ(r.hostRoot, c.hostRoot);
}

// Test names may hold only letters, digits and underscores, so "plain name, exact" becomes
// "plain_name__exact". The cast is needed because std::isalnum is undefined for negative values,
// which a plain char may have.
INSTANTIATE_TEST_SUITE_P(Names, ResolveCase, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string label;
    for (const char ch : std::string(info.param.what))
        label.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
    return label;
});

// A directory that may be searched but not listed still yields the names
// written as on disk; for any other, the failed listing is the reason.
TEST(DosNames, ADirectoryThatCannotBeListed) {
    MemoryTree tree = bbsTree();
    tree.unlistable.insert("/srv/c/bbs/cfg");
    // The name differs in case from the one on disk, so only a listing could match it. BBS and CFG
    // are still matched through their parents, which can be listed; the last part stays as
    // written, and the directory and error number of the failed listing are passed on.
    const Resolution hidden = resolve("C:\\BBS\\CFG\\MAKEWILD.DAT", bbsDrives(), "/", tree, Purpose::open);
    EXPECT_EQ(hidden.outcome, Outcome::notFound);
    EXPECT_EQ(hidden.hostPath, "/srv/c/bbs/cfg/MAKEWILD.DAT");
    EXPECT_EQ(hidden.unlisted.directory, "/srv/c/bbs/cfg");
    EXPECT_EQ(hidden.unlisted.error, MemoryTree::kUnlistable);
    // Here the last part is spelled as on disk, so looking it up directly succeeds and the
    // directory's listing is not needed.
    const Resolution exact = resolve("C:\\BBS\\CFG\\makewild.dat", bbsDrives(), "/", tree, Purpose::open);
    EXPECT_EQ(exact.outcome, Outcome::found);
    EXPECT_EQ(exact.hostPath, "/srv/c/bbs/cfg/makewild.dat");
    const Resolution missing = resolve("C:\\BBS\\NOWHERE\\X", bbsDrives(), "/", tree, Purpose::open);
    EXPECT_EQ(missing.outcome, Outcome::notFound);
    EXPECT_EQ(missing.unlisted.error, 0) << "a listing that worked and found nothing is no reason";
}

TEST(DosNames, AMatchingNameCostsOneLookupAndNoListing) {
    for (const char* name : {"DOOR.SYS", "C:\\bbs\\node2\\DOOR.SYS", "/srv/c/bbs/node2/DOOR.SYS"}) {
        // A new tree for each name, so the counters start at zero.
        MemoryTree tree = bbsTree();
        tree.currentDirectory = "/srv/c/bbs/node2";
        const Resolution r = resolve(name, bbsDrives(), tree.currentDirectory, tree, Purpose::open);
        EXPECT_EQ(r.outcome, Outcome::found) << name;
        // One call means that the complete path is tried at once, before any walk through its
        // components. This holds for a relative name, a drive name and a host path alike, as long
        // as the spelling is the one on disk.
        EXPECT_EQ(tree.kindCalls, 1) << name;
        EXPECT_EQ(tree.listCalls, 0) << name;
    }
}

// translate() takes no tree, so this is settled from the text alone. Forward slashes and ".."
// leave a name as it is, and a drive of 0 stands for no drive.
TEST(DosNames, PlainNamesTranslateToThemselves) {
    for (const char* name : {"DOOR.SYS", "CFG/MAKEWILD.DAT", "/srv/bbs/cfg/MAKEWILD.DAT", "../x", ""}) {
        const HostName host = translate(name, bbsDrives(), "/srv/c/bbs/node1");
        EXPECT_EQ(host.problem, Outcome::found);
        EXPECT_EQ(host.exact, name);
        EXPECT_EQ(host.drive, 0);
        EXPECT_TRUE(translatesToItself(name));
    }
    // A drive letter or a backslash anywhere is enough to need translation.
    for (const char* name : {"C:\\X", "c:X", "CFG\\X", "\\X"}) EXPECT_FALSE(translatesToItself(name)) << name;
}

TEST(DosNames, EachNameIsLookedUpAfresh) {
    MemoryTree tree = bbsTree();
    const DriveTable drives = bbsDrives();
    EXPECT_EQ(resolve("C:\\BBS\\CONF1\\TOMCAT.BBS", drives, "/", tree, Purpose::create).outcome, Outcome::create);
    // The new entry differs in case from the name asked for, so the second call has to list the
    // directory again. A remembered listing, or a remembered result, would give create once more.
    tree.add("/srv/c/bbs/conf1/Tomcat.Bbs");
    const Resolution r = resolve("C:\\BBS\\CONF1\\TOMCAT.BBS", drives, "/", tree, Purpose::create);
    EXPECT_EQ(r.outcome, Outcome::found);
    EXPECT_EQ(r.hostPath, "/srv/c/bbs/conf1/Tomcat.Bbs");
}

TEST(DosNames, DriveTableFromTheEnvironment) {
    // Only the first and the "/" entry are accepted. The letter in the variable must be a single
    // capital, the value must not be empty, an "=" must follow, and the prefix must open the
    // entry.
    const std::vector<std::string_view> environment{
        "PATH=/usr/bin",
        "KESTRIN_DRIVE_C=/srv/bbs/c/",
        "KESTRIN_DRIVE_d=/lower/case/letter",
        "KESTRIN_DRIVE_EF=/two/letters",
        "KESTRIN_DRIVE_G=",
        "KESTRIN_DRIVE_R=/",
        "KESTRIN_DRIVE_X",
        "XKESTRIN_DRIVE_Y=/prefixed",
    };
    const DriveTable drives = drivesFromEnvironment(environment);
    // ASSERT rather than EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(drives.folder('C'), nullptr);
    // The trailing slash is gone, so that components can be joined with one; for R the lone "/" is
    // kept.
    EXPECT_EQ(*drives.folder('C'), "/srv/bbs/c");
    // Looking up a letter ignores its case, although a variable named with a small letter is not
    // accepted.
    EXPECT_EQ(*drives.folder('c'), "/srv/bbs/c");
    ASSERT_NE(drives.folder('R'), nullptr);
    EXPECT_EQ(*drives.folder('R'), "/");
    // The D entry was given as "d", and EF counts for neither E nor F. Z was not mentioned at all,
    // and "1" is no drive letter but must still be answered with null.
    for (const char letter : {'D', 'E', 'F', 'G', 'X', 'Y', 'Z', '1'})
        EXPECT_EQ(drives.folder(letter), nullptr) << letter;
}

TEST(DosNames, ADriveMappedToTheHostRoot) {
    DriveTable drives;
    drives.map('R', "/");
    MemoryTree tree = bbsTree();
    const Resolution r = resolve("R:\\SRV\\BBS\\MASTER.TXT", drives, "/home/sysop", tree, Purpose::open);
    EXPECT_EQ(r.outcome, Outcome::found);
    // Joining to the root must not double the slash; the path is compared as text, so "//srv"
    // would fail.
    EXPECT_EQ(r.hostPath, "/srv/bbs/master.txt");
    // The current directory "/" is the drive's own root, so the first ".." already climbs above
    // it.
    EXPECT_EQ(resolve("R:..\\X", drives, "/", tree, Purpose::open).outcome, Outcome::aboveDriveRoot);
}

TEST(DosNames, ADriveFolderGivenThroughALinkStillHoldsTheCurrentDirectory) {
    // KESTRIN_DRIVE_C=/bbs where /bbs links to /srv/c: the host reports the
    // current directory as /srv/c/bbs/node1.
    const auto where = [](const HostName& host) {
        std::string path = host.base;
        for (const std::string& part : host.parts) path += "/" + part;
        return path;
    };
    DriveTable drives;
    drives.map('C', "/bbs");
    // Records the real place beside the mapped folder. The current directory is compared with the
    // real place, while the results are still built on the mapped folder.
    drives.locate('C', "/srv/c");
    // Taking /srv/c off /srv/c/bbs/node1 leaves bbs/node1, which is put behind /bbs: hence the
    // doubled "bbs".
    EXPECT_EQ(where(translate("C:DOOR.SYS", drives, "/srv/c/bbs/node1")), "/bbs/bbs/node1/DOOR.SYS");
    const HostName rooted = translate("\\BBS\\CFG\\MAKEWILD.DAT", drives, "/srv/c/bbs/node1");
    EXPECT_EQ(rooted.drive, 'C');
    EXPECT_EQ(where(rooted), "/bbs/BBS/CFG/MAKEWILD.DAT");
    // Without its real place the drive does not hold that directory.
    DriveTable unlocated;
    unlocated.map('C', "/bbs");
    // A drive that does not hold the current directory is entered at its root, so bbs/node1 is
    // missing from the path.
    EXPECT_EQ(where(translate("C:DOOR.SYS", unlocated, "/srv/c/bbs/node1")), "/bbs/DOOR.SYS");
    // With no drive around the current directory, a leading backslash belongs to none.
    EXPECT_EQ(translate("\\BBS\\X", unlocated, "/srv/c/bbs/node1").drive, 0);
}

TEST(DosNames, Fitted83) {
    // The base is cut to eight characters and the extension to three, divided at the first dot:
    // ARCHIVE.TAR.GZ has the extension TAR.GZ, cut to TAR. A dot with nothing behind it
    // disappears, and names that already fit come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"MAKEWILD.DAT", "MAKEWILD.DAT"},    {"MAKEWILD.DATA", "MAKEWILD.DAT"},
        {"CONFERENCES", "CONFEREN"},         {"NOTES.DOCUMENT", "NOTES.DOC"},
        {"ARCHIVE.TAR.GZ", "ARCHIVE.TAR"},   {"LONGNAMEXX.", "LONGNAME"},
        {"CONF1TOMCAT.BBS", "CONF1TOM.BBS"}, {"A", "A"},
    };
    for (const auto& [name, fitted] : cases) EXPECT_EQ(fitted83(name), fitted) << name;
}

TEST(DosNames, ProblemTexts) {
    MemoryTree tree = bbsTree();
    const DriveTable drives = bbsDrives();
    const auto text = [&](const char* name) { return problemText(resolve(name, drives, "/", tree, Purpose::open)); };
    EXPECT_EQ(text("X:\\GEN\\MAKEWILD.DAT"), "drive X: is not mapped to a folder (set KESTRIN_DRIVE_X)");
    // The letter is shown as a capital even when typed small, so that the variable named in the
    // advice is one drivesFromEnvironment() accepts.
    EXPECT_EQ(text("x:GEN\\MAKEWILD.DAT"), "drive X: is not mapped to a folder (set KESTRIN_DRIVE_X)");
    EXPECT_EQ(text("E:\\A"), "drive E: is mapped to \"/srv/e\" (KESTRIN_DRIVE_E), which is not an existing folder");
    EXPECT_EQ(text("C:\\.."), "\"..\" climbs above the folder of drive C:");
    // The candidates are quoted and listed in full, separated by commas, so the user can see which
    // files collide.
    EXPECT_EQ(text("C:\\BBS\\TWICE\\MAKEWILD.DAT"),
              "more than one name matches without regard to case: \"/srv/c/bbs/twice/MakeWild.Dat\", "
              "\"/srv/c/bbs/twice/makewild.dat\"");
}

}  // namespace
}  // namespace kestrin::names
