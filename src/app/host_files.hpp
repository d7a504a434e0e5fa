// The run's reading steps: each host file read under the stops the run arms
// for it, in the run's order.
#pragma once

#include <array>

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
// reading it fails.
void readDropFile(platform::Os& os, DropFileRead& read);  // `read` keeps what was read before a stop
SystemConfigRead readSystemConfig(platform::Os& os, const std::string& configDir);
ConferenceRead readConference(platform::Os& os, const std::string& configDir, std::int16_t conferenceNumber);
DoorConfigRead readDoorConfig(platform::Os& os, const std::string& configDir);
UserRecordRead readUserRecord(platform::Os& os, const std::string& userFileDir, std::int32_t userRecordNumber,
                              std::int16_t conferenceSlots);

// What the five readers returned, in the order the run reads the files.
struct HostData {
    DropFileRead drop;
    SystemConfigRead systemConfig;
    ConferenceRead conference;
    DoorConfigRead doorConfig;
    UserRecordRead userRecord;
    std::size_t stepsDone = 0;  // how many of the five returned
};

// The five steps, each record filled as its step returns, so that a stop
// keeps what the steps before it read.
void readHostFiles(platform::Os& os, HostData& data);
HostData readHostFiles(platform::Os& os);

// The five files read, in the run's order: TOMCAT.BBS may be none of them.
std::array<const FileRef*, 5> filesRead(const HostData& host);

}  // namespace kestrin
