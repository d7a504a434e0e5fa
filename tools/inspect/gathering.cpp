/*
 * Works out what a run would do and reports its files, decoded values, warnings and outcome. The
 * run's own reading steps go first, through a WatchingOs that records each attempt to open a file;
 * the later methods match those attempts with the data read and add to one shared report. They
 * must follow the order in which the run opens its files, because the position in the list of
 * attempts only moves forward. The count of finished reading steps decides how far they go. At the
 * end the run itself is carried out on the same WatchingOs for its console lines and exit code.
 * The preview uses such runs too, without the report.
 */
#include "gathering.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <tuple>

#include "app/host_files.hpp"
#include "app/messages.hpp"
#include "app/run.hpp"
#include "display.hpp"
#include "failure/failure.hpp"
#include "host_names.hpp"
#include "io/binary_file.hpp"
#include "io/text_file.hpp"
#include "master_checks.hpp"
#include "names/names.hpp"
#include "platform/line_end.hpp"
#include "values/field_values.hpp"
#include "values/render.hpp"
#include "watching_os.hpp"

namespace kestrin::inspect {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMasterFile = "master file";

// Gives an empty string when the system cannot name the current directory, rather than throwing.
std::string currentDirectory() {
    std::error_code error;
    const fs::path here = fs::current_path(error);
    return error ? std::string() : here.string();
}

// A host path as the system resolves it, absolute, for the sysop to find.
std::string shownHostPath(const std::string& hostPath) {
    // An empty path or one with a NUL inside names no host file, so nothing is shown for it.
    // Resolving an empty path would otherwise give the current directory.
    if (hostPath.empty() || hostPath.find('\0') != std::string::npos) return {};
    std::error_code error;
    // weakly_canonical accepts a path whose last parts do not exist, so a name that failed to open
    // can still be shown in full. On an error the path is shown as it was given.
    fs::path resolved = fs::weakly_canonical(fs::absolute(hostPath, error), error);
    return error ? hostPath : resolved.string();
}

// The entry itself, absolute, its directory resolved but not a link at its end:
// TOMCAT.BBS is replaced where it stands.
std::string shownEntryPath(const std::string& hostPath) {
    if (hostPath.empty() || hostPath.find('\0') != std::string::npos) return {};
    std::error_code error;
    const fs::path absolute = fs::absolute(hostPath, error);
    if (error) return hostPath;
    // Only the parent is resolved. With /bbs a link to /data, /bbs/TOMCAT.BBS is shown as
    // /data/TOMCAT.BBS, even if TOMCAT.BBS is itself a link to somewhere else; linkTargetOf tells
    // that part.
    const fs::path directory = fs::weakly_canonical(absolute.parent_path(), error);
    return error ? absolute.string() : (directory / absolute.filename()).string();
}

// What the symbolic link at `hostPath` points to; none when it is no link.
std::optional<std::string> linkTargetOf(const std::string& hostPath) {
    std::error_code error;
    if (hostPath.empty() || !fs::is_symlink(hostPath, error)) return std::nullopt;
    // The target is the text stored in the link, so it can be relative to the link's directory.
    const fs::path target = fs::read_symlink(hostPath, error);
    if (error) return std::nullopt;
    return target.string();
}

std::optional<std::uint64_t> sizeOf(const std::string& hostPath) {
    if (hostPath.empty()) return std::nullopt;
    std::error_code error;
    const auto size = fs::file_size(hostPath, error);
    if (error) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

// How many of `length` bytes at `offset` lie within a file of `size` bytes
// (all of them when the size is not known).
std::size_t bytesWithin(const std::optional<std::uint64_t>& size, std::int64_t offset, std::size_t length) {
    if (!size) return length;
    // Once the offset is known to be below the size, the subtraction in the next step cannot wrap.
    // With a size of 100, 20 bytes at offset 90 give 10, and at offset 100 none.
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= *size) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(length, *size - static_cast<std::uint64_t>(offset)));
}

std::string bytesOf(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

FileReport named(const FileRef& ref) {
    FileReport file;
    file.file = ref.file;
    file.name = ref.path;
    return file;
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// "line 3", "lines 3, 5 and 8 to 12": every number, runs of three or more as a range.
std::string lineList(const std::vector<std::size_t>& lines) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < lines.size();) {
        // j runs to the end of the run of consecutive numbers that starts at i, so the list must
        // be in ascending order. For 8, 9, 10 the difference j - i is 2 and the part is "8 to 10";
        // for 8, 9 it is 1 and both are listed singly.
        std::size_t j = i;
        while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) ++j;
        if (j - i >= 2) {
            parts.push_back(std::to_string(lines[i]) + " to " + std::to_string(lines[j]));
        } else {
            for (std::size_t k = i; k <= j; ++k) parts.push_back(std::to_string(lines[k]));
        }
        i = j + 1;
    }
    std::string text = lines.size() == 1 ? "line " : "lines ";
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

// " (N bytes)" after a file's mention, when its size is known.
std::string sizeNote(const std::optional<std::uint64_t>& size) {
    return size ? " (" + plural(*size, "byte", "bytes") + ")" : std::string();
}

// Whether `text` is a plain decimal number: digits, with blanks around them at most.
bool isPlainDecimal(std::string_view text) {
    const std::string_view digits = trimTrailingBlanks(trimLeadingBlanks(text));
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// What makes a number text other than plain, for the warning.
std::string_view unlikePlain(std::string_view text) {
    // The first test that fits names the trouble, so "-1.5" is "a sign", not "a fraction". Plain
    // digits such as "12" would also come out as "a fraction": call this only for a text that
    // isPlainDecimal has turned down.
    const std::string_view trimmed = trimTrailingBlanks(trimLeadingBlanks(text));
    if (trimmed.empty()) return text.empty() ? "empty" : "blank";
    if (trimmed.find(kBlank) != std::string_view::npos) return "blanks inside";
    if (trimmed.front() == '-' || trimmed.front() == '+') return "a sign";
    if (trimmed.find_first_not_of("0123456789.") == std::string_view::npos) return "a fraction";
    return "not only digits";
}

// Builds one report and is good for one call of gather, which moves the report out. The methods
// hand results to each other through the fields, so their order in gather matters.
class Gatherer {
public:
    // masterName_ is formed from the member commandTail_, as the parameter has been moved from by
    // then. This relies on commandTail_ being declared before masterName_, since members are
    // initialised in the order of declaration.
    Gatherer(platform::Os& host, std::string commandTail)
        : os_(host), commandTail_(std::move(commandTail)), masterName_(names::masterFileName(commandTail_)) {}

    Report gather();

private:
    // The next attempts to open `name`.
    FileReport fileFromAttempts(const FileRef& ref, std::size_t opens);
    // Adds the report of a binary file, the `order`th file a run reads, with
    // the size it was found with; whether the run got as far as reading it.
    bool addBinaryFile(std::string_view directory, std::string_view fileName, std::size_t order,
                       std::optional<std::uint64_t>& size) {
        FileReport file = fileFromAttempts(names::fileIn(directory, fileName), 1);
        // `order` counts from 1. With order 3 and two steps done, the third file was tried but its
        // step failed: it is still added to the report, marked unused, and the caller gets false
        // and leaves its data alone.
        file.used = filesRead_ >= order;
        // Taken before the report is moved into the list; callers need the size to tell which
        // bytes of a record lie past the end.
        size = file.size;
        addFile(std::move(file));
        return filesRead_ >= order;
    }
    void addFile(FileReport file) { report_.files.push_back(std::move(file)); }
    void warn(std::string kind, std::string_view file, std::string name, std::optional<std::size_t> line,
              std::optional<std::int64_t> offset, std::string message) {
        report_.warnings.push_back(
            {std::move(kind), std::string(file), std::move(name), line, offset, std::move(message)});
    }
    void nameWarning(const FileRef& ref, bool create, const std::string& problem);
    void hostRootWarning(const FileRef& ref);
    void noteStop(std::string_view file) {
        // The first stop noted is kept, so a later failure cannot hide the one that came before
        // it.
        if (!stoppedAt_) stoppedAt_ = std::string(file);
    }

    void readHostFiles();
    void dropFile();
    void dropFileNumbers();
    void warnOfTextAfterCtrlZ(const WatchingOs::Attempt& opened);
    void sortWarnings();
    void systemConfig();
    void conference();
    void doorConfig();
    void userRecord();
    void outputFile();
    void masterFile();
    void verdict();

    void directoryWarnings(std::string_view file, std::string_view name, std::optional<std::size_t> line,
                           std::optional<std::int64_t> offset, std::string_view directory, std::string_view joinedTo);

    WatchingOs os_;
    std::string commandTail_;
    std::string masterName_;
    Report report_;
    HostData data_;
    std::size_t filesRead_ = 0;  // how many of the run's five reading steps returned
    std::string conferenceDir_;
    UserSettings user_;
    // Index of the next recorded attempt to look at, shared by the calls of fileFromAttempts. It
    // never goes back, so an attempt skipped by one call is lost to the next.
    std::size_t attempt_ = 0;
    // Stays empty unless the five reading steps returned and the values could be built; without it
    // neither the output nor the master file is looked at.
    std::optional<FieldValues> values_;
    std::optional<FileRef> outputRef_;
    bool outputCreatable_ = false;
    std::optional<std::string> stoppedAt_;
    // Lines of the master read without failure. A line that fails is therefore this number plus
    // one.
    std::size_t masterLines_ = 0;
};

FileReport Gatherer::fileFromAttempts(const FileRef& ref, std::size_t opens) {
    FileReport file = named(ref);
    hostRootWarning(ref);
    const auto& attempts = os_.attempts();
    std::size_t made = 0;
    std::optional<std::uint64_t> keptSize;
    // Goes through the recorded attempts, passing over those for other names, until `opens` of
    // them match or one fails. When none matches, the file is reported as neither opened nor in
    // error, and the cursor stands at the end of the list.
    while (made < opens && attempt_ < attempts.size()) {
        const auto& attempt = attempts[attempt_++];
        if (attempt.name != ref.path) continue;
        ++made;
        file.hostPath = shownHostPath(attempt.hostPath);
        if (attempt.error) {
            file.error = attempt.error.text;
            if (attempt.error.nameProblem) nameWarning(ref, attempt.create, attempt.error.text);
            break;
        }
        file.opened = true;
        keptSize = attempt.size;
    }
    // The size recorded with the attempt comes first; the file is measured now only when none was
    // recorded.
    if (file.opened) file.size = keptSize ? keptSize : sizeOf(file.hostPath);
    return file;
}

void Gatherer::nameWarning(const FileRef& ref, bool create, const std::string& problem) {
    // An empty kind means that this name problem gets no warning of its own; the error text is in
    // the file's report all the same.
    std::string kind = nameProblemKind(ref.path, create);
    if (!kind.empty())
        warn(std::move(kind), ref.file, ref.path, std::nullopt, std::nullopt,
             "the name " + inQuotes(ref.path) + " leads to no file: " + problem);
}

void Gatherer::hostRootWarning(const FileRef& ref) {
    const std::string note = hostRootNote(ref.path);
    if (!note.empty())
        warn("host-root", ref.file, ref.path, std::nullopt, std::nullopt,
             "the name " + inQuotes(ref.path) + " starts at the root of the current drive, but " + note +
                 ": it is looked for below /");
}

void Gatherer::directoryWarnings(std::string_view file, std::string_view name, std::optional<std::size_t> line,
                                 std::optional<std::int64_t> offset, std::string_view directory,
                                 std::string_view joinedTo) {
    // The test for empty must come first, since front and back may not be called on an empty
    // string. This check and the two after it are independent, so one directory can get three
    // warnings.
    if (!directory.empty() && (directory.front() == ' ' || directory.back() == ' '))
        warn("directory-blanks", file, std::string(name), line, offset,
             "the directory " + inQuotes(directory) + " has blanks " +
                 (directory.front() == ' ' && directory.back() == ' ' ? "before and after it"
                  : directory.front() == ' '                          ? "before it"
                                                                      : "after it") +
                 ", and they stay part of every name formed from it");
    if (const std::string hint = names::otherFormHint(directory, file); !hint.empty())
        warn("other-form", file, std::string(name), line, offset, "the directory " + inQuotes(directory) + " " + hint);
    if (!names::endsAsDirectory(directory))
        warn("directory-without-separator", file, std::string(name), line, offset,
             "the directory " + inQuotes(directory) + " does not end with a separator, so " + std::string(joinedTo) +
                 " is looked for as " + inQuotes(names::concatenated(directory, joinedTo)));
}

// The run's own reading steps; what the steps before a failing one read is kept.
void Gatherer::readHostFiles() {
    try {
        kestrin::readHostFiles(os_, data_);
    } catch (const Failure& failure) {
        // A failure ends the reading but not the report: its file is noted as the stop, and
        // stepsDone tells how many steps returned before it.
        noteStop(failure.file().file);
    }
    filesRead_ = data_.stepsDone;
    // The conference record comes with the third step and the user record with the fifth. Until
    // then conferenceDir_ and user_ keep their initial values, and the methods that use them are
    // not reached or return early.
    if (filesRead_ >= 3) conferenceDir_ = data_.conference.decode();
    if (filesRead_ >= 5) user_ = data_.userRecord.decode();
}

void Gatherer::dropFile() {
    const FileRef ref = names::fileIn("", kDropFileName);
    FileReport file = fileFromAttempts(ref, 1);
    file.used = filesRead_ >= 1;
    // Saved because the report is moved away in the next step.
    const bool opened = file.opened;
    addFile(std::move(file));
    if (!opened) return;

    // The lines the reader kept, a file it refused included.
    const std::vector<std::string>& lines = data_.drop.lines;
    // Where a DOS reading of the file, which only a CR ends a line in, sees
    // an LF among the lines the run read (one too long to read spans one).
    std::size_t bareLfLine = 0;
    // Opens the drop file a second time, with DOS line ends. This happens after the run's reading
    // steps, so the extra attempt comes behind theirs in the list and does not disturb the
    // matching of later files.
    try {
        TextInput dos(os_, ref, LineEnds::dos);
        for (std::size_t n = 1; n <= lines.size() && bareLfLine == 0 && !dos.atEnd(); ++n) {
            try {
                if (dos.readLine().find(kLf) != std::string_view::npos) bareLfLine = n;
            } catch (const Failure&) {
                bareLfLine = n;
            }
        }
    } catch (const Failure&) {
    }

    const std::string name(kDropFileName);
    if (bareLfLine != 0)
        warn("bare-lf", kDropFileName, name, bareLfLine, std::nullopt,
             "the line ends with a bare LF (or LF CR): kestrin takes it as a line end, the original DOS program "
             "read the whole file as one line");
    // A line too long to read is no sign of a short file.
    if (lines.size() < kDropFileLines && data_.drop.linesEnded)
        warn("short-drop-file", kDropFileName, name, lines.size(), std::nullopt,
             "the file ends after line " + std::to_string(lines.size()) +
                 ", but lines 24, 26, 33 and 34 are needed: the run stops, and says why on standard error" +
                 (shortFormNote(lines.size()).empty() ? "" : " (" + std::string(shortFormNote(lines.size())) + ")"));
    // Line numbers count from 1 and the vector from 0, hence the size test before the index. These
    // warnings need only the line itself, so they also come for a file whose reading step failed
    // further on.
    if (lines.size() >= kUserFileDirLine)
        directoryWarnings(kDropFileName, name, kUserFileDirLine, std::nullopt, lines[kUserFileDirLine - 1],
                          kUserFileName);
    if (lines.size() >= kConfigDirLine)
        directoryWarnings(kDropFileName, name, kConfigDirLine, std::nullopt, lines[kConfigDirLine - 1],
                          kSystemConfigName);

    // The numbers and directories in drop.info are reported only once the first step has returned;
    // before that they need not have been set.
    if (filesRead_ < 1) return;
    const DropFileRead& drop = data_.drop;
    // Puts the line as written beside the value taken from it. The index is not checked here: it
    // relies on the first step having returned with the lines it needs.
    const auto lineValue = [&](std::string valueName, std::size_t line, Value value) {
        report_.values.push_back({std::move(valueName),
                                  name,
                                  line,
                                  drop.lines[line - 1],
                                  std::nullopt,
                                  std::nullopt,
                                  std::move(value),
                                  {},
                                  std::nullopt});
    };
    lineValue("conferenceNumber", kConferenceLine, std::int64_t{drop.info.conferenceNumber});
    lineValue("userRecordNumber", kUserRecordLine, std::int64_t{drop.info.userRecordNumber});
    lineValue("userFileDir", kUserFileDirLine, drop.info.userFileDir);
    lineValue("configDir", kConfigDirLine, drop.info.configDir);
    dropFileNumbers();
}

void Gatherer::dropFileNumbers() {
    const DropFileRead& drop = data_.drop;
    // Warns without changing anything: the message shows the text, what is odd about it and the
    // number the run really uses. An empty line, for instance, is called "empty", with the value
    // it was read as.
    const auto check = [&](std::size_t line, std::int64_t value, std::string_view what) {
        const std::string& text = drop.lines[line - 1];
        if (isPlainDecimal(text)) return;
        warn("not-a-plain-number", kDropFileName, std::string(kDropFileName), line, std::nullopt,
             inQuotes(text) + " is not a plain decimal number (" + std::string(unlikePlain(text)) +
                 "): kestrin takes it as " + std::string(what) + " " + std::to_string(value));
    };
    check(kConferenceLine, drop.info.conferenceNumber, "conference");
    check(kUserRecordLine, drop.info.userRecordNumber, "user record");
}

void Gatherer::systemConfig() {
    std::optional<std::uint64_t> size;
    // The file's report is added even when this returns, so a configuration that failed to open or
    // to read still shows with its error.
    if (!addBinaryFile(data_.drop.info.configDir, kSystemConfigName, 2, size)) return;

    const SystemConfigRead& read = data_.systemConfig;
    const SystemConfig& config = read.config;
    const std::string name = read.file.path;
    report_.values.push_back({"conferenceSlots", std::string(kSystemConfigName), std::nullopt, std::nullopt,
                              kConferenceSlotsOffset, bytesOf(read.slots), std::int64_t{config.conferenceSlots},
                              "user records of " + std::to_string(userRecordLength(config.conferenceSlots)) + " bytes",
                              std::nullopt});
    // Tries the format on day 1, low byte 1 and high byte 0. The low byte must not be 0, which
    // stands for a date never set; an empty result thus means that the format is not known.
    const bool known = !formatDate(1, 0, config.dateFormat).empty();
    report_.values.push_back({"dateFormat", std::string(kSystemConfigName), std::nullopt, std::nullopt,
                              kDateFormatOffset, bytesOf(read.format), config.dateFormat,
                              known ? "" : "not one of the eight known formats", config.dateFormat.size()});
    if (!known)
        warn("unknown-date-format", kSystemConfigName, name, std::nullopt, kDateFormatOffset,
             "the date format " + inQuotes(config.dateFormat) +
                 " is none of DD/MM/YY, DD/MM/YYYY, MM/DD/YY, MM/DD/YYYY, YY/MM/DD, YYYY/MM/DD, YY/DD/MM, "
                 "YYYY/DD/MM: @TCDATE@ comes out blank");
    // First offset after the date format, which takes one byte and then its characters.
    constexpr std::size_t kFieldsEnd = kDateFormatOffset + 1 + kDateFormatCharacters;
    // Asks whether the stretch from the conference slots to the end of the date format lies within
    // the file. When the size is unknown, bytesWithin returns the whole length and no warning is
    // given.
    if (bytesWithin(size, kConferenceSlotsOffset, kFieldsEnd - kConferenceSlotsOffset) <
        kFieldsEnd - kConferenceSlotsOffset)
        warn("past-end-of-file", kSystemConfigName, name, std::nullopt, kConferenceSlotsOffset,
             "the file" + sizeNote(size) + " ends before offset " +
                 std::to_string(kDateFormatOffset + 1 + kDateFormatCharacters) + ": the missing bytes read as zero");
}

void Gatherer::conference() {
    std::optional<std::uint64_t> size;
    if (!addBinaryFile(data_.drop.info.configDir, kConferenceFileName, 3, size)) return;

    const ConferenceRead& read = data_.conference;
    const std::string name = read.file.path;
    const std::int16_t number = data_.drop.info.conferenceNumber;
    report_.values.push_back({"conferenceDir", std::string(kConferenceFileName), std::nullopt, std::nullopt,
                              read.offset, bytesOf(read.field), conferenceDir_, "conference " + std::to_string(number),
                              conferenceDir_.size()});
    // A field past the end is no failure in the run, so only this count reveals it. If the field
    // were 60 bytes at offset 100, a file of 130 bytes would hold 30 of them ("partly past") and
    // one of 100 bytes none ("past").
    const std::size_t fromFile = bytesWithin(size, read.offset, read.field.size());
    if (fromFile < read.field.size())
        warn("past-end-of-file", kConferenceFileName, name, std::nullopt, read.offset,
             "the record of conference " + std::to_string(number) + " lies " +
                 (fromFile == 0 ? "past" : "partly past") + " the end of the file" + sizeNote(size) +
                 (fromFile == 0 ? ": its directory reads as empty, so TOMCAT.BBS goes to the current "
                                  "directory"
                                : ": its missing bytes read as zero"));
    // The output file is what gets joined to this directory, so the warning shows the name under
    // which TOMCAT.BBS would be written.
    directoryWarnings(kConferenceFileName, name, std::nullopt, read.offset, conferenceDir_, kOutputFileName);
}

void Gatherer::doorConfig() {
    const FileRef local = names::fileIn("", kDoorConfigName);
    FileReport here = fileFromAttempts(local, 1);
    here.place = "current directory";
    const bool localOpened = here.opened;
    // Unlike the other files, this one counts as used as soon as it opens, whether or not its
    // reading step returned: an opened file here keeps the shared one from being tried.
    here.used = localOpened;
    addFile(std::move(here));
    if (!localOpened) {
        // Must follow the local lookup, as the run tries the current directory first and the
        // cursor only moves forward.
        FileReport shared = fileFromAttempts(names::fileIn(data_.drop.info.configDir, kDoorConfigName), 1);
        shared.place = "configuration directory";
        shared.used = shared.opened;
        addFile(std::move(shared));
    }
    if (filesRead_ < 4) return;

    const DoorConfigRead& read = data_.doorConfig;
    for (std::size_t entry = 0; entry < read.table.size(); ++entry) {
        const PackerLine& line = read.lines[entry];
        // The table has a fixed size and is filled from the front; a line number of 0 marks the
        // first entry that no PACKER line filled. `lines` and `table` share the same index.
        if (line.number == 0) break;
        report_.packers.push_back({entry + 1, line.number, line.text, read.table[entry].key,
                                   std::string(trimTrailingBlanks(read.table[entry].name))});
    }
}

void Gatherer::userRecord() {
    std::optional<std::uint64_t> size;
    if (!addBinaryFile(data_.drop.info.userFileDir, kUserFileName, 5, size)) return;

    const UserRecordRead& read = data_.userRecord;
    const UserSettings& user = user_;
    const std::string name = read.file.path;
    const std::string fileName(kUserFileName);
    // The record's length depends on the number of conference slots in the system configuration,
    // so a wrong slot count shifts the offset of the records as well.
    const std::int64_t recordLength = userRecordLength(data_.systemConfig.config.conferenceSlots);
    // Only the fixed part counts here, because the fields reported below lie in it. A record cut
    // off after that part gets no warning.
    const std::size_t fromFile = bytesWithin(size, read.offset, kUserRecordFixedPart);
    const bool pastEnd = fromFile < kUserRecordFixedPart;
    report_.userRecord =
        UserRecordReport{data_.drop.info.userRecordNumber, read.offset, recordLength, size, fromFile, pastEnd};

    // `at` is the field's place within the record; the report gives its place in the file, so the
    // record's own offset is added. A field at 10 in a record at offset 500 is reported at 510.
    const auto field = [&](std::string valueName, std::size_t at, std::size_t bytes, Value value, std::string meaning) {
        report_.values.push_back(
            {std::move(valueName), fileName, std::nullopt, std::nullopt, read.offset + static_cast<std::int64_t>(at),
             bytesOf(std::span(read.record).subspan(at, bytes)), std::move(value), std::move(meaning), std::nullopt});
    };

    // Made unsigned so that a code from 128 up shows as a positive number where char is signed.
    const auto protocol = static_cast<unsigned char>(user.protocolCode);
    const ProtocolEntry* known = findProtocol(user.protocolCode);
    std::string protocolMeaning = protocol == 0      ? "none chosen"
                                  : known != nullptr ? std::string(known->name)
                                                     : "unknown";
    field("protocolCode", kProtocolCodeOffset, 1, std::int64_t{protocol}, protocolMeaning);

    // The day number is stored low byte first: bytes 16 and 2 give 16 + 256 * 2 = 528. A low byte
    // of 0 counts as never used whatever the high byte holds.
    const auto low = static_cast<std::uint8_t>(user.lastUseDate[0]);
    const auto high = static_cast<std::uint8_t>(user.lastUseDate[1]);
    field("lastUseDate", kLastUseDateOffset, 2, std::int64_t{low + 256 * high},
          low == 0 ? "never used: its low byte is 0" : "day number of " + formatDate(low, high, "YYYY/MM/DD"));
    field("lastUseTime", kLastUseTimeOffset, 4, std::int64_t{user.lastUseTime},
          "seconds, " + formatTime(user.lastUseTime));
    std::string bits;
    // Lists the set bits from the lowest up: flags of 5 give "bits 0, 2".
    for (unsigned bit = 0; bit < 16; ++bit)
        if ((user.optionFlags >> bit) & 1U) bits += (bits.empty() ? "bits " : ", ") + std::to_string(bit);
    field("optionFlags", kOptionFlagsOffset, 2, std::int64_t{user.optionFlags}, bits.empty() ? "no bits set" : bits);

    const PackerTable& table = data_.doorConfig.table;
    const PackerEntry* packer = findPacker(user.packerKey, table);
    field("packerKey", kPackerKeyOffset, 1, std::string(1, user.packerKey),
          user.packerKey == kBlank ? "none chosen"
          : packer != nullptr      ? std::string(trimTrailingBlanks(packer->name))
                                   : "not in TOMCAT.CFG");
    field("maxConf", kMaxConfOffset, 2, std::int64_t{user.maxConf}, "");
    field("maxDown", kMaxDownOffset, 2, std::int64_t{user.maxDown}, "");
    field("maxAtt", kMaxAttOffset, 2, std::int64_t{user.maxAtt}, "");

    // Comes after the fields are added, so a record past the end still shows its values, read from
    // zero bytes.
    if (pastEnd) {
        warn("past-end-of-file", kUserFileName, name, std::nullopt, read.offset,
             "user record " + std::to_string(data_.drop.info.userRecordNumber) + " (" +
                 plural(static_cast<std::size_t>(recordLength), "byte", "bytes") + " from offset " +
                 std::to_string(read.offset) + ") lies " + (fromFile == 0 ? "past" : "partly past") +
                 " the end of the file" + sizeNote(size) +
                 ": its missing bytes read as zero, so the fields show NEVER, NONE and blanks");
        return;  // the zero bytes explain the protocol and the packer as well
    }
    if (protocol != 0 && known == nullptr)
        warn("unknown-protocol-code", kUserFileName, name, std::nullopt,
             read.offset + static_cast<std::int64_t>(kProtocolCodeOffset),
             "the protocol code " + std::to_string(protocol) + " is none of the known codes 1 to 9: @PROT@ shows NONE");
    if (user.packerKey != kBlank && packer == nullptr)
        warn("unknown-packer-key", kUserFileName, name, std::nullopt,
             read.offset + static_cast<std::int64_t>(kPackerKeyOffset),
             "the packer key " + inQuotes(std::string(1, user.packerKey)) + " is on no PACKER line of " +
                 data_.doorConfig.file.path + ": @PACKER@ shows NONE");
}

void Gatherer::outputFile() {
    outputRef_ = names::fileIn(conferenceDir_, kOutputFileName);
    FileReport file = named(*outputRef_);
    hostRootWarning(*outputRef_);
    const auto inputs = filesRead(data_);
    auto created = os_.createOutput(outputRef_->path, inputs);
    // Decides whether the master file is looked at and whether verdict may report an output.
    outputCreatable_ = created.ok();
    outputRef_->hostPath = created.hostPath;
    // Shown by shownEntryPath, since a link named TOMCAT.BBS must appear as itself; its target
    // goes into linkTarget.
    file.hostPath = shownEntryPath(created.hostPath);
    file.linkTarget = linkTargetOf(created.hostPath);
    if (!outputCreatable_) {
        file.error = created.error.text;
        if (created.error.nameProblem) nameWarning(*outputRef_, true, created.error.text);
    }
    file.opened = outputCreatable_;
    file.writtenInPlace = outputCreatable_ && created.file->inPlace();
    addFile(std::move(file));
    if (!outputCreatable_) noteStop(kOutputFileName);
}

void Gatherer::masterFile() {
    const FileRef ref{std::string(kMasterFile), masterName_};
    FileReport file = named(ref);
    hostRootWarning(ref);
    MasterChecks checks(values_ ? &*values_ : nullptr);
    // The index that the coming open will get in the list of attempts. It has to be taken before
    // TextInput is made, and it is used below to find that attempt whether the open works or
    // fails.
    const std::size_t attempt = os_.attempts().size();
    try {
        TextInput input(os_, ref, LineEnds::dos);
        file.opened = true;
        file.used = true;
        file.hostPath = shownHostPath(input.where().hostPath);
        const auto& kept = os_.attempts().back().size;
        file.size = kept ? kept : sizeOf(file.hostPath);
        // An inner try of its own separates a failure while reading from a failure to open: after
        // the former the file stays opened and used, and the lines checked so far keep their
        // findings.
        try {
            while (!input.atEnd()) {
                const std::string_view line = input.readLine();
                checks.checkLine(line, ++masterLines_);
            }
            // Reached only when the reading came to the end of the data; after a failure, the
            // Ctrl-Z further on is not what stopped the run.
            warnOfTextAfterCtrlZ(os_.attempts()[attempt]);
        } catch (const Failure& failure) {
            // Only this kind of failure is laid to the line itself; any other just counts as a
            // stop at the master file.
            if (failure.kind() == FailureKind::illegalFunctionCall)
                checks.unreadableLine(masterLines_ + 1, failure.reason());
            noteStop(kMasterFile);
        }
    } catch (const Failure& failure) {
        const auto& attempts = os_.attempts();
        file.error = failure.reason();
        // If the open failed before an attempt was recorded, the index lies past the end and the
        // failure's own reason stays as the error.
        if (attempt < attempts.size()) {
            const auto& tried = attempts[attempt];
            file.error = tried.error.text;
            file.hostPath = shownHostPath(tried.hostPath);
            if (tried.error.nameProblem) nameWarning(ref, false, tried.error.text);
        }
        noteStop(kMasterFile);
    }
    addFile(std::move(file));

    const auto issue = [&](MasterIssue which, std::string kind,
                           const std::function<std::string(const MasterFinding&)>& say) {
        const MasterFinding& f = checks.finding(which);
        if (f.line == 0) return;
        std::string message = say(f);
        if (!f.alsoOn.empty()) message += " (also on " + lineList(f.alsoOn) + ")";
        warn(std::move(kind), kMasterFile, masterName_, f.line, std::nullopt, std::move(message));
        // back() is the warning just added, so nothing may be added between warn and this step.
        report_.warnings.back().alsoOnLines = f.alsoOn;
    };
    issue(MasterIssue::bareLf, "bare-lf", [](const MasterFinding&) {
        return std::string(
            "the line holds a bare LF, which does not end a line in a master file: "
            "what follows it stays in the same line of TOMCAT.BBS");
    });
    issue(MasterIssue::lowerCasePlaceholder, "lower-case-placeholder", [](const MasterFinding& f) {
        return inQuotes(f.token) + " stays as written: only " + f.meant + ", in upper case, is replaced";
    });
    issue(MasterIssue::misspeltPlaceholder, "misspelt-placeholder", [](const MasterFinding& f) {
        return inQuotes(f.token) + " looks like " + f.meant + " but is not one, so it stays as written";
    });
    issue(MasterIssue::repeatedPlaceholder, "repeated-placeholder", [](const MasterFinding& f) {
        return f.token + " stands twice in the line: only its first occurrence is replaced";
    });
    issue(MasterIssue::lineTooLong, "line-too-long",
          [](const MasterFinding& f) { return "the run stops at this line: " + f.reason; });
    for (const MasterFinding& f : checks.unknownWords()) {
        std::string message = inQuotes(f.token) + " is no placeholder, so it stays as written";
        if (!f.meant.empty()) message += " (the closest is " + f.meant + ")";
        if (!f.alsoOn.empty()) message += " (also on " + lineList(f.alsoOn) + ")";
        warn("unknown-placeholder", kMasterFile, masterName_, f.line, std::nullopt, std::move(message));
        report_.warnings.back().alsoOnLines = f.alsoOn;
    }
}

// The bytes after the Ctrl-Z that ended the master's data, as far as they
// were kept: the run never reads them.
void Gatherer::warnOfTextAfterCtrlZ(const WatchingOs::Attempt& opened) {
    const std::string_view bytes = opened.bytes;
    const std::size_t at = bytes.find(kCtrlZ);
    if (at == std::string_view::npos) return;
    const std::uint64_t size = opened.size.value_or(bytes.size());
    // With a size of 100 and the Ctrl-Z at offset 89, 100 - 89 - 1 = 10 bytes follow it.
    const std::uint64_t after = size > at ? size - at - 1 : 0;
    // Ctrl-Z padding after the end is no text.
    const bool text = bytes.find_first_not_of(kCtrlZ, at) != std::string_view::npos || size > bytes.size();
    if (!text) return;
    warn("text-after-ctrl-z", kMasterFile, masterName_, masterLines_ + 1, static_cast<std::int64_t>(at),
         std::string("a Ctrl-Z ends the data here, ") +
             (masterLines_ == 0 ? std::string("before the first line") : "after line " + std::to_string(masterLines_)) +
             ": the run reads no further, so the " + plural(static_cast<std::size_t>(after), "byte", "bytes") +
             " after it are not copied into TOMCAT.BBS");
}

// In the order of the files the run reads, and within a file by line, then
// offset; warnings about a file's name come first.
void Gatherer::sortWarnings() {
    const auto fileOrder = [&](const WarningReport& w) {
        const auto& files = report_.files;
        // Gives the file's place in the report's list. A file that is not listed gets the position
        // after the last, so its warnings sort to the end.
        return std::find_if(files.begin(), files.end(), [&](const FileReport& f) { return f.file == w.file; }) -
               files.begin();
    };
    std::stable_sort(report_.warnings.begin(), report_.warnings.end(),
                     [&](const WarningReport& a, const WarningReport& b) {
                         return std::tuple(fileOrder(a), a.line.value_or(0), a.offset.value_or(-1)) <
                                std::tuple(fileOrder(b), b.line.value_or(0), b.offset.value_or(-1));
                     });
}

void Gatherer::verdict() {
    RunReport& run = report_.run;
    run.stoppedAt = stoppedAt_;
    // Without a master file's name and without a stop the outcome is open, so there is no run to
    // carry out and only the start lines are given.
    if (masterName_.empty() && !stoppedAt_) {
        // What follows the start lines depends on the master file.
        run.result = Verdict::reachesMaster;
        run.stdoutLines = {std::string(kVersionLine), std::string(kNoticeLine)};
        return;
    }
    // The run itself gives the console lines, stderr line and exit code;
    // without a master file named it stops before any would be opened.
    os_.clear();
    os_.sendOutputTo({});  // only counted
    // MASTER.TXT only fills the place of the missing name. That branch is reached when a stop has
    // been noted, and the run ends before it would open a master file.
    run.exitCode = kestrin::run(masterName_.empty() ? "MASTER.TXT" : commandTail_, os_);
    run.result = *run.exitCode == kExitNormal ? Verdict::normal : Verdict::stop;
    // A stop that the gathering did not meet is laid to the master file.
    if (run.result == Verdict::stop && !run.stoppedAt) run.stoppedAt = std::string(kMasterFile);

    std::string_view console = os_.console();
    while (!console.empty()) {
        const auto end = console.find("\r\n");
        // When no CR LF is left, substr takes the whole rest. "A", CR LF, "B", CR LF gives two
        // lines and no empty third one.
        run.stdoutLines.emplace_back(console.substr(0, end));
        console.remove_prefix(end == std::string_view::npos ? console.size() : end + 2);
    }
    std::string diagnostic = os_.diagnostics();
    if (diagnostic.ends_with(platform::lineEnd())) diagnostic.resize(diagnostic.size() - platform::lineEnd().size());
    if (!diagnostic.empty()) run.stderrLine = diagnostic;

    // A run that ends otherwise than normally leaves TOMCAT.BBS empty, or
    // untouched (before it was created, or when the master is TOMCAT.BBS).
    if (outputCreatable_ && outputRef_ && os_.outputLeft() != WatchingOs::OutputLeft::untouched) {
        const bool written = os_.outputLeft() == WatchingOs::OutputLeft::written;
        // An output that was created but not kept as written is reported with 0 lines and 0 bytes,
        // not with the counts of the lines read before the stop.
        run.output = OutputReport{outputRef_->path, shownEntryPath(outputRef_->hostPath), written ? masterLines_ : 0,
                                  written ? os_.outputBytes() : 0};
    }
}

Report Gatherer::gather() {
    report_.version = KESTRIN_VERSION;
    report_.directory = currentDirectory();
    if (!masterName_.empty()) report_.master = masterName_;
    // A request for help or the version still goes through verdict, which gets the answer's
    // console lines and exit code from the run.
    if (const names::Request asked = names::requestOf(masterName_); asked != names::Request::run) {
        // Answered before any file is opened.
        report_.answered = asked == names::Request::help ? "help" : "version";
        verdict();
        return std::move(report_);
    }

    readHostFiles();
    dropFile();
    // Each method is called when the steps before its own have returned, not its own. With two
    // steps done, conference is called and can report the file that failed, while doorConfig is
    // left out because the run never came to it.
    if (filesRead_ >= 1) systemConfig();
    if (filesRead_ >= 2) conference();
    if (filesRead_ >= 3) doorConfig();
    if (filesRead_ >= 4) userRecord();
    if (filesRead_ >= 5) {
        try {
            // Needs the date format, packer table and user settings, hence the five finished
            // steps. A failure here has no file to name, so the stop is called "field values".
            values_ = buildFieldValues(user_, data_.systemConfig.config.dateFormat, data_.doorConfig.table);
        } catch (const Failure&) {
            noteStop("field values");
        }
    }
    if (values_) {
        // row.value is a pointer to a member of FieldValues, so the table itself picks the field
        // to show for each placeholder.
        for (const auto& row : kPlaceholderTable)
            report_.fields.push_back({std::string(row.token), row.width, (*values_).*row.value});
        outputFile();
        // The run creates its output before it opens the master, so without an output the master
        // is not reported.
        if (outputCreatable_ && !masterName_.empty()) masterFile();
    }
    // Must wait for the last warning and for the complete list of files, whose order it sorts by;
    // verdict adds neither.
    sortWarnings();
    verdict();
    // Read after verdict, so that it covers the run carried out there too.
    report_.standardOutputRead = os_.standardOutputRead();
    return std::move(report_);
}

}  // namespace

Report inspect(platform::Os& host, std::string commandTail) { return Gatherer(host, std::move(commandTail)).gather(); }

PreviewEnd preview(platform::Os& host, std::string_view commandTail, std::function<void(std::string_view)> sink) {
    // A run that stops leaves no expansion in TOMCAT.BBS, yet its first
    // blocks were written before the stop: a first run, its bytes only
    // counted, tells whether the second may send them on. Both see the
    // files as the first read them.
    WatchingOs os(host);
    const auto runOnce = [&](std::function<void(std::string_view)> to) {
        // Both runs share one WatchingOs; without this the second would add its diagnostics and
        // output to those of the first.
        os.clear();
        os.sendOutputTo(std::move(to));
        PreviewEnd end;
        end.exitCode = run(commandTail, os);
        end.diagnostic = os.diagnostics();
        if (end.diagnostic.ends_with(platform::lineEnd()))
            end.diagnostic.resize(end.diagnostic.size() - platform::lineEnd().size());
        end.standardOutputRead = os.standardOutputRead();
        return end;
    };
    const PreviewEnd trial = runOnce({});
    // Nothing has reached the sink at this point. A run that stopped, or that read standard
    // input's counterpart through standardOutputRead, is not repeated, and the caller gets the
    // trial's exit code and diagnostic.
    if (trial.exitCode != kExitNormal || trial.standardOutputRead) return trial;
    return runOnce(std::move(sink));
}

}  // namespace kestrin::inspect
