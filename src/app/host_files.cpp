#include "app/host_files.hpp"

#include <optional>
#include <string>

#include "failure/stops.hpp"
#include "io/binary_file.hpp"
#include "io/text_file.hpp"
#include "names/names.hpp"
#include "platform/command_line.hpp"

namespace kestrin {
namespace {

std::string unableToOpen(std::string_view file) { return "Unable to open " + std::string(file); }

// Where the directory texts come from, for the note on a name formed from
// one that lacks its separator.
constexpr std::string_view kUserFileDirFrom = "DOOR.SYS line 33";
constexpr std::string_view kConfigDirFrom = "DOOR.SYS line 34";
static_assert(kUserFileDirLine == 33 && kConfigDirLine == 34);

// A binary host file: its open under the open-failure stop (the handle that
// proves the file exists is the one read, which spares a second open), then
// its reads and close under the silent stop.
template <class Load>
auto readBinary(platform::Os& os, std::string_view directory, std::string_view directoryFrom, std::string_view fileName,
                Load&& load) {
    const FileRef where = names::fileIn(directory, fileName, directoryFrom);
    std::optional<BinaryFile> file;
    underOpenFailureStop({unableToOpen(fileName)}, where, [&] { file.emplace(os, where); });
    return underSilentStop(file->where(), [&] {
        // Failures of the loader name the file by the host path it opened.
        return attributingFailuresTo(file->where(), [&] { return load(*file); });
    });
}

}  // namespace

DropFileRead readDropFile(platform::Os& os) {
    const FileRef where = names::fileIn("", kDropFileName);
    std::optional<TextInput> input;
    underOpenFailureStop({unableToOpen(kDropFileName)}, where, [&] {
        try {
            input.emplace(os, where, LineEnds::any);
        } catch (const Failure& failure) {
            // The BBS may start the run elsewhere than the sysop thinks.
            const std::string directory = failure.hasEnding() ? std::string() : platform::currentDirectory();
            if (directory.empty()) throw;
            throw Failure(failure.kind(), failure.file(), failure.reason() + " (looked for in " + directory + ")");
        }
    });
    return underSilentStop(input->where(), [&] { return loadDropFile(*input); });
}

SystemConfigRead readSystemConfig(platform::Os& os, const std::string& configDir) {
    return readBinary(os, configDir, kConfigDirFrom, kSystemConfigName,
                      [](BinaryFile& file) { return loadSystemConfig(file); });
}

ConferenceRead readConference(platform::Os& os, const std::string& configDir, std::int16_t conferenceNumber) {
    return readBinary(os, configDir, kConfigDirFrom, kConferenceFileName,
                      [&](BinaryFile& file) { return loadConference(file, conferenceNumber); });
}

DoorConfigRead readDoorConfig(platform::Os& os, const std::string& configDir) {
    return underOpenFailureStop({unableToOpen(kDoorConfigName)},
                                names::fileIn(configDir, kDoorConfigName, kConfigDirFrom),
                                [&] { return loadDoorConfig(os, configDir, kConfigDirFrom); });
}

UserRecordRead readUserRecord(platform::Os& os, const std::string& userFileDir, std::int32_t userRecordNumber,
                              std::int16_t conferenceSlots) {
    return readBinary(os, userFileDir, kUserFileDirFrom, kUserFileName,
                      [&](BinaryFile& file) { return loadUserRecord(file, userRecordNumber, conferenceSlots); });
}

HostData readHostFiles(platform::Os& os) {
    HostData data;
    data.drop = readDropFile(os);
    const DropFileInfo& drop = data.drop.info;
    data.systemConfig = readSystemConfig(os, drop.configDir);
    data.conference = readConference(os, drop.configDir, drop.conferenceNumber);
    data.doorConfig = readDoorConfig(os, drop.configDir);
    data.userRecord =
        readUserRecord(os, drop.userFileDir, drop.userRecordNumber, data.systemConfig.decode().conferenceSlots);
    return data;
}

}  // namespace kestrin
