// DOS names on a POSIX host (drives, either separator, any letter case, 8.3)
// resolved to the host path to open. Pure: the file system is seen only
// through HostDirectories, and nothing is remembered, as the BBS changes its
// files while the program runs.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::names {

inline constexpr std::string_view kDriveVariablePrefix = "KESTRIN_DRIVE_";

// Drive letter -> host folder. No drive is mapped unless a variable says so.
class DriveTable {
public:
    // `letter` in either case; a to z only. An empty folder unmaps it.
    void map(char letter, std::string_view folder);
    // The folder of the drive (letter in either case), or nullptr.
    const std::string* folder(char letter) const;
    // Where a mapped drive's folder really is (absolute, links resolved),
    // which the current directory as the host reports it is compared with.
    void locate(char letter, std::string_view place);
    // The folder's real place, or the folder itself when none was given.
    const std::string& place(char letter) const;

private:
    std::array<std::string, 26> folders_;
    std::array<std::string, 26> places_;
};

// Builds the table from "NAME=VALUE" entries: KESTRIN_DRIVE_C=/srv/bbs/c maps
// C: (and c:). The letter of the variable must be upper case; trailing
// slashes of the folder are dropped.
DriveTable drivesFromEnvironment(std::span<const std::string_view> environment);

// "KESTRIN_DRIVE_X" for drive x: or X:.
std::string driveVariable(char letter);

// What the resolver needs of the host's file system.
enum class EntryKind { missing, directory, other };

struct Entry {
    std::string name;
    bool directory = false;
};

class HostDirectories {
public:
    virtual ~HostDirectories() = default;
    // Following symbolic links.
    virtual EntryKind kind(const std::string& hostPath) = 0;
    // Every entry of the directory but "." and "..", in any order; the
    // host's error number when it cannot be read, else 0.
    virtual int list(const std::string& hostDirectory, std::vector<Entry>& entries) = 0;
};

enum class Purpose {
    open,    // the file must exist
    create,  // the directories must exist; a missing file is created
};

enum class Outcome {
    found,               // hostPath is the existing file to open
    create,              // hostPath is the file to create (no match exists)
    unmappedDrive,       // drive has no KESTRIN_DRIVE_ variable
    driveFolderMissing,  // the drive's folder (hostPath) is not a directory
    aboveDriveRoot,      // a ".." climbs above the drive's folder
    ambiguous,           // several names match without regard to case
    notFound,            // hostPath is the host path tried last
};

// Why a name was not found where a directory could not be listed: that
// directory and the host's error number.
struct Unlisted {
    std::string directory;
    int error = 0;
};

struct Resolution {
    Outcome outcome = Outcome::found;
    std::string hostPath;
    std::vector<std::string> candidates;  // ambiguous: their host paths, sorted
    char drive = 0;                       // upper case; 0 when the name has none
    bool hostRoot = false;                // as HostName::hostRoot
    Unlisted unlisted = {};               // notFound: a listing that failed on the way
    bool ok() const { return outcome == Outcome::found || outcome == Outcome::create; }
};

// A name translated to the host before any lookup: where the exact attempt
// goes, and where the component-wise lookup starts.
struct HostName {
    // unmappedDrive or aboveDriveRoot when the name cannot be translated;
    // found otherwise.
    Outcome problem = Outcome::found;
    char drive = 0;
    std::string driveFolder;         // empty for a name on no drive
    std::string exact;               // the whole name, translated as written
    std::string base;                // known host directory; "" = current directory
    std::vector<std::string> parts;  // components below base still to look up
    bool literalDots = true;         // ".." parts are the host's (not on a drive)
    bool hostRoot = false;           // rooted at \ on no drive: at the host's /
};

// What the stderr line says of a name that hostRoot took to the host's /.
inline constexpr std::string_view kHostRootNote = "no KESTRIN_DRIVE_ folder holds the current directory";
// A failed open's error text for such a name, with the note; the one place
// both the run and kestrin-inspect's probe of TOMCAT.BBS form it.
inline std::string withHostRootNote(std::string_view errorText) {
    return std::string(errorText) + " (" + std::string(kHostRootNote) + ")";
}

// The rules that need no file system (separators, drives, where a name
// starts, ".." on a drive); `currentDirectory` is absolute. A name on no
// drive and without a backslash translates to itself.
HostName translate(std::string_view name, const DriveTable& drives, std::string_view currentDirectory);

// Whether translate() gives the name itself as the exact host path: no
// drive, no backslash.
bool translatesToItself(std::string_view name);

// Whether translate() looks at the current directory for this name (one on
// a drive, or starting with a backslash); for any other it may be empty.
bool usesCurrentDirectory(std::string_view name);

// The lookup for a name whose exact form was not there: each component as
// DOS reads it (trailing dots and blanks dropped) exactly, then without
// regard to ASCII case, then, longer than 8.3, fitted the same two ways. A
// file where a directory is wanted gives the path through it (found, or
// create), which the host refuses as not a directory.
Resolution lookUp(const HostName& name, HostDirectories& directories, Purpose purpose);

// The whole rule: translate, the exact name when it exists, else lookUp.
Resolution resolve(std::string_view name, const DriveTable& drives, std::string_view currentDirectory,
                   HostDirectories& directories, Purpose purpose);

// The component as DOS would have truncated it: 8 characters, a dot and 3
// characters of what follows the first dot. Unchanged when it fits.
std::string fitted83(std::string_view component);

// Why a resolution that is not ok() failed, for the stderr line. Not for
// notFound, whose reason is the host's error.
std::string problemText(const Resolution& resolution);

}  // namespace kestrin::names
