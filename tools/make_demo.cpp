// The demo BBS: writes a small BBS tree, then lets kestrin build TOMCAT.BBS
// for a few callers in turn and shows what each one gets.
//
//   kestrin_demo <demo-directory> <path-to-kestrin>
//
// The tree (the node directory NODE1/ is where kestrin runs):
//   NODE1/DOOR.SYS, NODE1/MASTER.TXT   the drop file of the caller on line, the template
//   CFG/MAKEWILD.DAT, CFG/CONFDESC.DAT, CFG/TOMCAT.CFG
//   USERS/ALLUSERS.DAT
//   CONF0/ to CONF3/                   one TOMCAT.BBS per caller's conference
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.hpp"

namespace fs = std::filesystem;
using namespace kestrin::fixtures;

namespace {

struct Caller {
    std::string description;
    std::string dateFormat;  // the sysop's setting in MAKEWILD.DAT for this call
    int conference;
    int record;
};

const std::vector<Caller> kCallers = {
    {"MARY MODEM, a regular QWK caller", "MM/DD/YY", 1, 1},
    {"PETE PACKET, who takes TXT packets and hangs up after them", "DD/MM/YYYY", 2, 2},
    {"NEW CALLER, who has never used the mail door", "YYYY/MM/DD", 3, 3},
};

Bbs demoBbs() {
    Bbs bbs;
    bbs.dropFile->userFileDir = "../USERS/";
    bbs.dropFile->configDir = "../CFG/";
    bbs.makewild->conferenceSlots = 4;
    bbs.confDesc->conferences = {{"Main board", "../CONF0/", {}},
                                 {"Mail and news", "../CONF1/", {}},
                                 {"Files", "../CONF2/", {}},
                                 {"Newcomers", "../CONF3/", {}}};
    bbs.doorConfigInConfigDir->otherLines = {"; Mail door configuration", "BBSID=DEMOBBS", "WORKDIR=../WORK/",
                                             "MAXPACKET=400"};
    bbs.doorConfigInConfigDir->packers = {
        {"Z", "Zip (deflate)", "zip -jq"}, {"A", "Arc", "arc a"}, {"L", "Lha", "lha a"}};

    UserRecord sysop;
    sysop.name = "SYSOP";
    sysop.lastUseDate = dayNumber(1992, 8, 9);
    sysop.lastUseTime = 7 * 3600 + 15 * 60;
    sysop.protocolCode = 9;
    sysop.packerKey = 'Z';

    UserRecord mary;
    mary.name = "MARY MODEM";
    mary.lastUseDate = dayNumber(1992, 8, 1);
    mary.lastUseTime = 12 * 3600 + 34 * 60 + 56;
    mary.protocolCode = 9;  // Zmodem
    mary.packerKey = 'Z';
    mary.optionFlags = 0;
    mary.maxConf = 50;
    mary.maxDown = 400;
    mary.maxAtt = 5;

    UserRecord pete;
    pete.name = "PETE PACKET";
    pete.lastUseDate = dayNumber(1992, 2, 29);
    pete.lastUseTime = 23 * 3600 + 5 * 60;
    pete.protocolCode = 3;  // Xmodem/CRC
    pete.packerKey = 'L';
    pete.optionFlags = 1 | 4 | 8 | 16 | 32;  // own mail, no bulletins, TXT, hang up, attachments
    pete.maxConf = 25;
    pete.maxDown = 1000;
    pete.maxAtt = 0;

    UserRecord newcomer;
    newcomer.name = "NEW CALLER";
    newcomer.packerKey = ' ';

    bbs.allUsers->conferenceSlots = 4;
    bbs.allUsers->records = {sysop, mary, pete, newcomer};

    bbs.master = dosLines({
        "==============================================================",
        "                Your offline mail settings",
        "==============================================================",
        "",
        "  Last used the mail door ...... @TCDATE@ @TCTIME@",
        "  Transfer protocol ............ @PROT@",
        "  Packer ....................... @PACKER@",
        "  Packet format ................ @FORMAT@",
        "",
        "  Messages per conference ...... @MAXCONF@",
        "  Messages per packet .......... @MAXDOWN@",
        "  Attachments per packet ....... @MAXATT@",
        "",
        "  Include your own messages .... @OWNMAIL@",
        "  Include new files list ....... @NEWFILE@",
        "  Include new bulletins ........ @NEWBULL@",
        "  Hang up after the transfer ... @HANGUP@",
        "  Send file attachments ........ @ATTACH@",
        "  Export replies ............... @EXPORT@",
        "",
        "==============================================================",
    });
    return bbs;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "(no " + file.string() + ")\n";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// CR LF to LF for the terminal.
std::string forDisplay(const std::string& bytes) {
    std::string shown;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) shown += bytes[i];
    return shown;
}

// Runs kestrin in `directory`; its console lines go to `consoleFile`.
int runKestrin(const fs::path& kestrin, const fs::path& directory, const std::string& masterName,
               const fs::path& consoleFile) {
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::chdir(directory.c_str()) != 0 || !std::freopen(consoleFile.c_str(), "wb", stdout)) ::_exit(127);
        std::string program = kestrin.string();
        std::string argument = masterName;
        char* argv[] = {program.data(), argument.data(), nullptr};
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kestrin_demo <demo-directory> <path-to-kestrin>\n";
        return 2;
    }
    try {
        const fs::path root = fs::absolute(argv[1]);
        const fs::path kestrin = fs::absolute(argv[2]);
        const fs::path node = root / "NODE1";

        Bbs bbs = demoBbs();
        for (const auto& caller : kCallers) {
            bbs.dropFile->conferenceNumber = std::to_string(caller.conference);
            bbs.dropFile->userRecordNumber = std::to_string(caller.record);
            bbs.dropFile->userName = bbs.allUsers->records[static_cast<std::size_t>(caller.record)].name;
            bbs.makewild->dateFormat = caller.dateFormat;
            writeBbs(node, bbs);

            const std::string conferenceDir =
                bbs.confDesc->conferences[static_cast<std::size_t>(caller.conference)].dir;
            const fs::path console = root / "console.txt";
            const int code = runKestrin(kestrin, node, bbs.masterName, console);

            std::cout << "=== Caller: " << caller.description << "\n"
                      << "    conference " << caller.conference << ", user record " << caller.record << ", date format "
                      << caller.dateFormat << "\n"
                      << "--- kestrin " << bbs.masterName << " (exit code " << code << "):\n"
                      << forDisplay(readFile(console)) << "--- "
                      << fs::relative(node / (conferenceDir + "TOMCAT.BBS"), root).string() << ":\n"
                      << forDisplay(readFile(node / (conferenceDir + "TOMCAT.BBS"))) << "\n";
            fs::remove(console);
            if (code != 0) return 1;
        }
        std::cout << "The demo BBS is in " << root.string() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "kestrin_demo: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
