// The run's reading steps: each host file read under the stops the run arms
// for it, in the run's order.
#pragma once

#include "platform/os.hpp"
#include "readers/conference.hpp"
#include "readers/door_config.hpp"
#include "readers/drop_file.hpp"
#include "readers/system_config.hpp"
#include "readers/user_record.hpp"

namespace kestrin {

// The file a run writes, in the caller's conference directory.
inline constexpr std::string_view kOutputFileName = "TOMCAT.BBS";

// Each ends the run by the file's open-failure stop ("Unable to open
// DOOR.SYS", ...) when it cannot be opened, and by the silent stop when
// reading it fails; TOMCAT.CFG's reading failures print its message as well.
// What a reader decodes after it has closed its file runs with none armed.
DropFileRead readDropFile(platform::Os& os);
SystemConfigRead readSystemConfig(platform::Os& os, const Text& configDir);
ConferenceRead readConference(platform::Os& os, const Text& configDir, std::int16_t conferenceNumber);
DoorConfigRead readDoorConfig(platform::Os& os, const Text& configDir);
UserRecordRead readUserRecord(platform::Os& os, const Text& userFileDir, std::int32_t userRecordNumber,
                              std::int16_t conferenceSlots);

// Everything the run reads, in the order it reads it.
struct HostData {
    std::size_t filesRead = 0;  // how many of the five readers below returned
    DropFileRead drop;
    SystemConfigRead systemConfig;
    SystemConfig config;
    ConferenceRead conference;
    Text conferenceDir;
    DoorConfigRead doorConfig;
    UserRecordRead userRecord;
    UserSettings user;
};

HostData readHostFiles(platform::Os& os);
// The same into `data`: when a reader fails, `data` keeps what the readers
// before it returned (for a tool that shows how far a run gets).
void readHostFiles(platform::Os& os, HostData& data);

}  // namespace kestrin
