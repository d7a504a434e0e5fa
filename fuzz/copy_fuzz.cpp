// A whole run over in-memory host files, with the master file, the packer
// name and the date format from the input: TOMCAT.BBS must hold the master's
// lines, read by the byte-by-byte model and expanded row by row, or nothing
// when a line fails; the exit code and the host files must fit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/expand.hpp"
#include "app/host_files.hpp"
#include "app/run.hpp"
#include "failure/failure.hpp"
#include "fixtures/fixture_writer.hpp"
#include "formats.hpp"
#include "fuzz_support.hpp"
#include "readers/door_config.hpp"
#include "readers/system_config.hpp"
#include "readers/user_record.hpp"
#include "support/memory_os.hpp"
#include "values/field_values.hpp"

namespace {

using namespace kestrin;
namespace fx = kestrin::fixtures;

// The host files of one BBS with one caller; only the packer name and the
// date format vary.
void writeHost(testing::MemoryOs& os, const fuzz::CopyCase& c) {
    std::string name = c.packerName;
    for (char& ch : name)
        if (ch == ',' || ch == '\r' || ch == '\n' || ch == '\0' || ch == '\x1a') ch = '@';
    std::string format = c.dateFormat.substr(0, c.dateFormat.find('\0'));

    fx::DropFile drop;
    drop.userFileDir = "USERS/";
    drop.configDir = "CFG/";
    fx::MakewildDat makewild;
    makewild.conferenceSlots = 2;
    makewild.dateFormat = format;
    fx::ConfDescDat confDesc;
    confDesc.conferences = {{"Main board", "CONF0/", {}}};
    fx::DoorConfig door;
    door.packers = {{"Z", name, "zip -jq"}, {"A", "Arc archiver", "arc a"}};
    fx::UserRecord user;
    user.protocolCode = 9;
    user.lastUseDate = fx::dayNumber(1992, 8, 1);
    user.lastUseTime = 12 * 3600 + 34 * 60 + 56;
    user.optionFlags = 0x2B;
    user.packerKey = 'Z';
    user.maxConf = 25;
    user.maxDown = 1000;
    user.maxAtt = 3;
    fx::AllUsersDat users;
    users.conferenceSlots = 2;
    users.records = {user};

    os.files["DOOR.SYS"] = fx::bytesOf(drop);
    os.files["CFG/MAKEWILD.DAT"] = fx::bytesOf(makewild);
    os.files["CFG/CONFDESC.DAT"] = fx::bytesOf(confDesc);
    os.files["CFG/TOMCAT.CFG"] = fx::bytesOf(door);
    os.files["USERS/ALLUSERS.DAT"] = fx::bytesOf(users);
    os.files["MASTER.TXT"] = c.masterFile();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto c = fuzz::CopyCase::decode(std::string_view(reinterpret_cast<const char*>(data), size));

    // The caller's values, by the readers over the same files.
    testing::MemoryOs host;
    writeHost(host, c);
    const SystemConfig config = readSystemConfig(host, "CFG/").config;
    const PackerTable packers = readDoorConfig(host, "CFG/").table;
    const UserSettings user = readUserRecord(host, "USERS/", 0, config.conferenceSlots).decode();
    const FieldValues values = buildFieldValues(user, config.dateFormat, packers);

    // What TOMCAT.BBS must hold, and whether the run must fail.
    const fuzz::ModelLines model = fuzz::modelLines(host.files["MASTER.TXT"], LineEnds::dos);
    std::string expected;
    bool fails = model.tooLong;
    for (const std::string& line : model.lines) {
        std::string l = line;
        try {
            expandPlaceholders(l, values);
        } catch (const Failure&) {
            fails = true;
            break;
        }
        expected += l + "\r\n";
    }

    testing::MemoryOs os;
    writeHost(os, c);
    const auto before = os.files;
    os.cutReads(c.readSchedule);
    const int code = run("master.txt", os);

    FUZZ_CHECK(code == (fails ? kExitFailure : kExitNormal));
    FUZZ_CHECK(os.openCount() == 0);
    // A failed run leaves it empty.
    FUZZ_CHECK(os.files["CONF0/TOMCAT.BBS"] == (fails ? std::string() : expected));
    // One diagnostic line exactly when the run failed.
    FUZZ_CHECK(fails ? (!os.err.empty() && os.err.find('\n') == os.err.size() - 1) : os.err.empty());
    // Nothing else written, no host file changed.
    FUZZ_CHECK(os.files.size() == before.size() + 1);
    for (const auto& [name, bytes] : before) FUZZ_CHECK(os.files[name] == bytes);
    return 0;
}
