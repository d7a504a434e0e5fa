/*
 * Turns a name written for DOS, or a plain host path, into a path that exists on the host or can
 * be created there. resolve() first has translate() split the name into a known starting directory
 * and the components still to be matched, using the drive table and the current directory. It then
 * tries the name exactly as written, and only if that is missing walks the components one
 * directory at a time. File system questions go through HostDirectories, while translation works
 * on text alone. Problems travel as an Outcome, from HostName into Resolution, and problemText()
 * words some of them for the user.
 */
#include "names/dos_names.hpp"

#include <algorithm>

#include "text/text.hpp"

namespace kestrin::names {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }
// Tested by ASCII range, so the answer does not depend on the locale; the drive table relies on it
// to keep its index, letter minus 'A', within 0 to 25.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// "X:...": the name is on drive X.
bool onDrive(std::string_view name) { return name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':'; }

// Bytes 128 to 255 compare as they are: which letters they stand for
// depends on a code page the host does not know.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperCase(a[i]) != upperCase(b[i])) return false;
    return true;
}

// A lone "/" is kept, since removing it would turn the root into an empty path. inside() needs the
// other slashes gone: it expects the separator right after the folder's last character.
std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// An empty directory gives the part alone, so a relative name stays relative; "/" and "A" give
// "/A", not "//A".
std::string joinHost(std::string_view directory, std::string_view part) {
    std::string joined;
    joined.reserve(directory.size() + 1 + part.size());
    joined.append(directory);
    if (!joined.empty() && joined.back() != '/') joined.push_back('/');
    joined.append(part);
    return joined;
}

std::vector<std::string> components(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The loop runs one past the end, so that the end of the name closes the last component like a
    // separator. Empty parts and "." are dropped but ".." is kept: "\A\\.\..\B" gives A, ".." and
    // B.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isSeparator(name[i])) continue;
        const std::string_view part = name.substr(start, i - start);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = i + 1;
    }
    return parts;
}

// Whether the absolute host directory `directory` lies inside `folder` (or is it).
bool inside(std::string_view directory, std::string_view folder) {
    if (folder.empty() || folder.front() != '/') return false;
    if (folder == "/") return true;
    // The character after the prefix must be a slash, or "/dos/cd" would count as lying inside
    // "/dos/c".
    return directory.starts_with(folder) && (directory.size() == folder.size() || directory[folder.size()] == '/');
}

// The component as DOS reads it: trailing dots and blanks dropped ("CONF1."
// is CONF1), unless that leaves nothing or it is "." or "..".
std::string dosComponent(std::string_view component) {
    if (component == "." || component == "..") return std::string(component);
    const std::size_t end = component.find_last_not_of(". ");
    return std::string(end == std::string_view::npos ? component : component.substr(0, end + 1));
}

// Measured at the first dot: "A.B.C" has 1 character before it and 3 after it, and so fits.
bool longerThan83(std::string_view component) {
    const std::size_t dot = component.find('.');
    if (dot == std::string_view::npos) return component.size() > 8;
    return dot > 8 || component.size() - dot - 1 > 3;
}

// For names that no mapped drive governs. Any ".." stays among the parts, because its meaning on
// the host depends on links and cannot be worked out from the text.
HostName hostAnchored(std::string_view name, std::string base) {
    HostName host;
    host.exact.assign(name);
    std::replace(host.exact.begin(), host.exact.end(), '\\', '/');
    host.base = std::move(base);
    host.parts = components(name);
    return host;
}

// A name on a drive: `rest` is what follows the drive (or the whole name for
// one that starts at the current drive's root); `start` the directories
// below the drive's folder it starts from. ".." is taken here, as DOS did,
// and may not leave the drive's folder.
HostName driveAnchored(char drive, std::string_view folder, std::vector<std::string> start, std::string_view rest) {
    HostName host;
    host.drive = drive;
    host.driveFolder.assign(folder);
    // The loop below uses up each "..", so none is left for the walk to pass on to the host.
    host.literalDots = false;
    // Counts the leading directories taken over from the current directory, which need no
    // matching. Starting in A\B, the rest "..\C" pops B and lowers the count to 1: base becomes
    // the folder plus A, and only C is left to look up. A component typed again after ".." is
    // looked up like any other.
    std::size_t known = start.size();
    std::vector<std::string> stack = std::move(start);
    for (std::string& part : components(rest)) {
        if (part != "..") {
            stack.push_back(std::move(part));
            continue;
        }
        if (stack.empty()) {
            // On this return base, exact and parts are still empty, so callers must check problem
            // before using them.
            host.problem = Outcome::aboveDriveRoot;
            return host;
        }
        stack.pop_back();
        known = std::min(known, stack.size());
    }
    host.base = host.driveFolder;
    for (std::size_t i = 0; i < known; ++i) host.base = joinHost(host.base, stack[i]);
    host.exact = host.base;
    for (std::size_t i = known; i < stack.size(); ++i) host.exact = joinHost(host.exact, stack[i]);
    host.parts.assign(std::make_move_iterator(stack.begin() + static_cast<std::ptrdiff_t>(known)),
                      std::make_move_iterator(stack.end()));
    return host;
}

// Among the listed entries: those named `wanted` (exactly, or without regard
// to case), and only directories unless `anyKind`.
std::vector<const Entry*> matching(const std::vector<Entry>& entries, std::string_view wanted, bool caseless,
                                   bool anyKind) {
    // The pointers lead into `entries` and hold only until that list is changed; the walk clears
    // it for the next component, after it has copied the name it needs.
    std::vector<const Entry*> found;
    for (const Entry& entry : entries) {
        if (!anyKind && !entry.directory) continue;
        if (caseless ? equalIgnoringCase(entry.name, wanted) : entry.name == wanted) found.push_back(&entry);
    }
    return found;
}

Resolution failed(Outcome outcome, char drive, std::string hostPath = {}) {
    Resolution r;
    r.outcome = outcome;
    r.drive = drive;
    r.hostPath = std::move(hostPath);
    return r;
}

// lookUp() without its record of where the name started.
Resolution lookUpParts(const HostName& name, HostDirectories& directories, Purpose purpose);

}  // namespace

// Either letter case reaches the same slot, and a later mapping of a letter replaces the earlier
// one. An empty folder leaves the drive unmapped, as folder() then returns null.
void DriveTable::map(char letter, std::string_view folder) {
    if (!isAsciiLetter(letter)) return;
    folders_[static_cast<std::size_t>(upperCase(letter) - 'A')].assign(withoutTrailingSlashes(folder));
}

// The place is only compared with the current directory; host paths are still built from the
// mapped folder. Giving a place to an unmapped letter therefore does not map it.
void DriveTable::locate(char letter, std::string_view place) {
    if (!isAsciiLetter(letter)) return;
    places_[static_cast<std::size_t>(upperCase(letter) - 'A')].assign(withoutTrailingSlashes(place));
}

// Falls back on the mapped folder when no place was given. Unlike folder(), it does not check the
// letter, so callers must pass an ASCII letter.
const std::string& DriveTable::place(char letter) const {
    const std::size_t i = static_cast<std::size_t>(upperCase(letter) - 'A');
    return places_[i].empty() ? folders_[i] : places_[i];
}

const std::string* DriveTable::folder(char letter) const {
    if (!isAsciiLetter(letter)) return nullptr;
    const std::string& f = folders_[static_cast<std::size_t>(upperCase(letter) - 'A')];
    return f.empty() ? nullptr : &f;
}

DriveTable drivesFromEnvironment(std::span<const std::string_view> environment) {
    DriveTable drives;
    for (const std::string_view entry : environment) {
        if (!entry.starts_with(kDriveVariablePrefix)) continue;
        const std::string_view rest = entry.substr(kDriveVariablePrefix.size());
        // Only a single capital letter followed directly by "=" counts; lower-case or longer
        // variable names with the same prefix are ignored.
        if (rest.size() < 2 || rest[0] < 'A' || rest[0] > 'Z' || rest[1] != '=') continue;
        drives.map(rest[0], rest.substr(2));
    }
    return drives;
}

std::string driveVariable(char letter) {
    std::string variable(kDriveVariablePrefix);
    variable.push_back(upperCase(letter));
    return variable;
}

// Cuts to 8 characters before the first dot and 3 after it: "LONGFILENAME.TEXT" becomes
// "LONGFILE.TEX". A name that already fits comes back unchanged.
std::string fitted83(std::string_view component) {
    if (!longerThan83(component)) return std::string(component);
    const std::size_t dot = component.find('.');
    std::string fitted(component.substr(0, std::min<std::size_t>(dot, 8)));
    if (dot != std::string_view::npos && dot + 1 < component.size()) {
        fitted.push_back('.');
        fitted.append(component.substr(dot + 1, 3));
    }
    return fitted;
}

bool translatesToItself(std::string_view name) { return !onDrive(name) && name.find('\\') == std::string_view::npos; }

// Also true for "X:\A", although translate() starts that at the drive's root whatever the current
// directory is.
bool usesCurrentDirectory(std::string_view name) { return onDrive(name) || (!name.empty() && name.front() == '\\'); }

HostName translate(std::string_view name, const DriveTable& drives, std::string_view currentDirectory) {
    currentDirectory = withoutTrailingSlashes(currentDirectory);
    if (onDrive(name)) {
        const char drive = upperCase(name[0]);
        const std::string* folder = drives.folder(drive);
        if (folder == nullptr) {
            HostName host;
            host.problem = Outcome::unmappedDrive;
            host.drive = drive;
            return host;
        }
        const std::string_view rest = name.substr(2);
        std::vector<std::string> start;
        // X:A\B goes on from the drive's current directory, which is the
        // process's own when that lies on the drive.
        const std::string& place = drives.place(drive);
        // A separator after the colon means the drive's root, so `start` stays empty, as it does
        // when the current directory lies elsewhere. With the place "/dos/c" and the current
        // directory "/dos/c/BBS/GAME", "C:X" starts from BBS and GAME.
        if ((rest.empty() || !isSeparator(rest.front())) && inside(currentDirectory, place))
            start = components(currentDirectory.substr(place.size()));
        return driveAnchored(drive, *folder, std::move(start), rest);
    }
    if (!name.empty() && name.front() == '\\') {
        // The current drive: the mapped folder holding the current directory,
        // the innermost when folders nest.
        char current = 0;
        std::size_t longest = 0;
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            const std::string* folder = drives.folder(letter);
            if (folder == nullptr) continue;
            const std::string& place = drives.place(letter);
            // The comparison is strict, so when two drives share one place the earlier letter
            // wins.
            if (inside(currentDirectory, place) && (current == 0 || place.size() > longest)) {
                current = letter;
                longest = place.size();
            }
        }
        if (current != 0) return driveAnchored(current, *drives.folder(current), {}, name);
        // With no drive around the current directory, the backslash stands for the host's own
        // root; hostRoot records this for the Resolution.
        HostName host = hostAnchored(name, "/");
        host.hostRoot = true;
        return host;
    }
    // A relative name gets an empty base, which joinHost() extends without a leading slash.
    return hostAnchored(name, !name.empty() && name.front() == '/' ? "/" : "");
}

// Expects the exact name to have been tried already, as resolve() does. Without that try, an
// existing file could come out as ambiguous when another name differs from it only in case.
Resolution lookUp(const HostName& name, HostDirectories& directories, Purpose purpose) {
    Resolution resolution = lookUpParts(name, directories, purpose);
    resolution.hostRoot = name.hostRoot;
    return resolution;
}

Resolution resolve(std::string_view name, const DriveTable& drives, std::string_view currentDirectory,
                   HostDirectories& directories, Purpose purpose) {
    const HostName host = translate(name, drives, currentDirectory);
    // An exact match wins at once, whatever else matches without regard to case, and for
    // Purpose::create too: an existing file is reported as found.
    if (host.problem == Outcome::found && directories.kind(host.exact) != EntryKind::missing)
        return {Outcome::found, host.exact, {}, host.drive, host.hostRoot};
    return lookUp(host, directories, purpose);
}

namespace {

Resolution lookUpParts(const HostName& name, HostDirectories& directories, Purpose purpose) {
    if (name.problem != Outcome::found) return failed(name.problem, name.drive);
    // Checked before the walk, so that a wrong drive mapping is reported as such and not as a
    // missing file.
    if (name.drive != 0 && directories.kind(name.driveFolder) != EntryKind::directory)
        return failed(Outcome::driveFolderMissing, name.drive, name.driveFolder);

    std::string path = name.base;
    std::vector<Entry> entries;
    bool exactSoFar = true;  // path is the exact name's so far
    for (std::size_t i = 0; i < name.parts.size(); ++i) {
        const std::string& written = name.parts[i];
        const bool last = i + 1 == name.parts.size();
        if (written == ".." && name.literalDots) {
            path = joinHost(path, written);
            continue;
        }
        const std::string part = dosComponent(written);
        // First the component as DOS reads it; for the last component of an
        // exact path that is the exact name, which resolve() has tried.
        std::string candidate = joinHost(path, part);
        // Goes false once a dropped dot or a different spelling makes the path leave the written
        // one; from then on the last component has not been tried and must be checked below.
        exactSoFar = exactSoFar && part == written;
        if (!(last && exactSoFar)) {
            const EntryKind kind = directories.kind(candidate);
            // Components before the last must be directories for the walk to go on; the last may
            // be of any kind.
            if (last ? kind != EntryKind::missing : kind == EntryKind::directory) {
                path = std::move(candidate);
                continue;
            }
        }
        // Else an entry equal but for letter case, then one matching its 8.3
        // form (exactly, then but for case); one listing serves all of them.
        std::vector<const Entry*> found;
        entries.clear();
        // An empty path means the current directory, which has to be listed as ".".
        const std::string listed = path.empty() ? std::string(".") : path;
        const int listError = directories.list(listed, entries);
        if (listError == 0) {
            found = matching(entries, part, true, last);
            if (found.empty() && longerThan83(part)) {
                const std::string fitted = fitted83(part);
                found = matching(entries, fitted, false, last);
                if (found.empty()) found = matching(entries, fitted, true, last);
            }
        }
        if (found.empty()) {
            // Only the last component may be missing for a new file. It is created under the
            // directories actually found, without trailing dots: "bbs\NEW.TXT." with a host
            // directory BBS gives "BBS/NEW.TXT". An unlistable directory also ends here.
            if (last && purpose == Purpose::create) return {Outcome::create, std::move(candidate), {}, name.drive};
            // As written, the trailing dots DOS drops included.
            std::string tried = joinHost(path, written);
            for (std::size_t j = i + 1; j < name.parts.size(); ++j) tried = joinHost(tried, name.parts[j]);
            Resolution r = failed(Outcome::notFound, name.drive, std::move(tried));
            // Keeps the listing error, so that a directory that could not be read can be told from
            // one without the name.
            if (listError != 0) r.unlisted = {listed, listError};
            return r;
        }
        if (found.size() > 1) {
            Resolution r = failed(Outcome::ambiguous, name.drive);
            for (const Entry* entry : found) r.candidates.push_back(joinHost(path, entry->name));
            // Sorted so that the message does not depend on the order in which the host lists
            // entries.
            std::sort(r.candidates.begin(), r.candidates.end());
            return r;
        }
        exactSoFar = exactSoFar && found.front()->name == written;
        path = joinHost(path, found.front()->name);
    }
    // Without parts nothing was walked, and the exact name is kept as written: for "./" the path
    // would be empty.
    return {Outcome::found, name.parts.empty() ? name.exact : path, {}, name.drive};
}

}  // namespace

std::string problemText(const Resolution& resolution) {
    const std::string drive = resolution.drive == 0 ? std::string() : std::string{resolution.drive, ':'};
    switch (resolution.outcome) {
        case Outcome::unmappedDrive:
            return "drive " + drive + " is not mapped to a folder (set " + driveVariable(resolution.drive) + ")";
        case Outcome::driveFolderMissing:
            return "drive " + drive + " is mapped to \"" + resolution.hostPath + "\" (" +
                   driveVariable(resolution.drive) + "), which is not an existing folder";
        case Outcome::aboveDriveRoot: return "\"..\" climbs above the folder of drive " + drive;
        case Outcome::ambiguous: {
            std::string text = "more than one name matches without regard to case:";
            for (std::size_t i = 0; i < resolution.candidates.size(); ++i) {
                text.append(i == 0 ? " \"" : ", \"");
                text.append(resolution.candidates[i]);
                text.push_back('"');
            }
            return text;
        }
        case Outcome::found:
        case Outcome::create:
        // These outcomes give an empty text, so a caller has to word a plain missing file itself.
        case Outcome::notFound: break;
    }
    return {};
}

}  // namespace kestrin::names
