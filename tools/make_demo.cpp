// The demo BBS: a small BBS tree with a caller on line at each of three
// nodes. It writes the tree, then runs kestrin at each node and shows what
// each caller gets; or, for the Windows zip, writes the tree and a DEMO.BAT
// that does the same with kestrin.exe.
//
//   kestrin_demo <demo-directory> <path-to-kestrin>
//   kestrin_demo --windows <zip-directory>     writes demo\ and demo.bat there
//
// The tree (a node directory is where kestrin runs):
//   NODE1/ to NODE3/     DOOR.SYS of the caller on line there, MASTER.TXT the template,
//                        COLOUR.ANS the same in ANSI colour and box drawing (code page 437)
//   CFG/MAKEWILD.DAT, CFG/CONFDESC.DAT, CFG/TOMCAT.CFG
//   USERS/ALLUSERS.DAT
//   CONF0/ to CONF3/     TOMCAT.BBS of the callers in that conference
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/fixture_writer.hpp"

namespace fs = std::filesystem;
using namespace kestrin::fixtures;

namespace {

// The caller on line at node N is kCallers[N - 1].
struct Caller {
    std::string description;
    int conference;
    int record;
};

const std::vector<Caller> kCallers = {
    {"NEW CALLER, who has never used the mail door", 3, 3},
    {"MARY MODEM, a regular QWK caller", 1, 1},
    {"PETE PACKET, who takes TXT packets and hangs up after them", 2, 2},
};

Bbs demoBbs() {
    Bbs bbs;
    bbs.dropFile->userFileDir = "../USERS/";
    bbs.dropFile->configDir = "../CFG/";
    bbs.makewild->conferenceSlots = 4;
    bbs.makewild->dateFormat = "YYYY/MM/DD";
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

// MASTER.TXT as a sysop's ANSI editor saves it: code page 437 box
// drawing, colours, a clear and cursor positioning. Each placeholder is
// followed by blanks to the box's right edge for the width of its value.
std::string colourMaster() {
    constexpr std::size_t kInside = 60;
    const std::string esc = "\x1b[";
    const std::string frame = esc + "0;1;34m";
    const auto rule = [&](char left, char right) {
        return frame + std::string(1, left) + std::string(kInside, '\xCD') + std::string(1, right) + esc + "0m";
    };
    // label, then placeholders with their value widths
    const auto row = [&](const std::string& label, const std::vector<std::pair<std::string, std::size_t>>& fields) {
        // The labels' dots (code page 437's middle dot) end in one column.
        std::string line = frame + "\xBA" + esc + "0;37m  " + label + " " + std::string(25 - label.size(), '\xFA') +
                           " " + esc + "1;33m";
        std::size_t used = 2 + 27;
        for (const auto& [token, width] : fields) {
            line += token + " ";
            used += width + 1;
        }
        return line + std::string(kInside - used, ' ') + frame + "\xBA" + esc + "0m";
    };
    const std::string title = "Your offline mail settings";
    const std::string pad((kInside - title.size()) / 2, ' ');
    return dosLines({
        esc + "2J" + rule('\xC9', '\xBB'),
        frame + "\xBA" + esc + "1;37;44m" + pad + title + std::string(kInside - pad.size() - title.size(), ' ') + esc +
            "0;1;34m\xBA" + esc + "0m",
        rule('\xCC', '\xB9'),
        row("Last used the mail door", {{"@TCDATE@", 10}, {"@TCTIME@", 5}}),
        row("Transfer protocol", {{"@PROT@", 12}}),
        row("Packer", {{"@PACKER@", 30}}),
        row("Packet format", {{"@FORMAT@", 3}}),
        row("Messages per conference", {{"@MAXCONF@", 5}}),
        row("Messages per packet", {{"@MAXDOWN@", 5}}),
        rule('\xC8', '\xBC'),
        esc + "5;31m\x10" + esc + "0;36m Change these in the mail door's " + esc + "1;36mSettings" + esc +
            "0;36m menu." + esc + "0m",
    });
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

std::string nodeName(std::size_t caller) { return "NODE" + std::to_string(caller + 1); }

// The TOMCAT.BBS of a caller, relative to the demo directory.
std::string outputName(const Bbs& bbs, const Caller& caller, const std::string& separator) {
    std::string dir = bbs.confDesc->conferences[static_cast<std::size_t>(caller.conference)].dir;
    dir = dir.substr(3);  // "../" from the node directory
    if (!dir.empty()) dir.replace(dir.size() - 1, 1, separator);
    return dir + "TOMCAT.BBS";
}

std::vector<std::string> heading(const Caller& caller, std::size_t node) {
    const std::string where = "    node " + std::to_string(node + 1) + ", conference " +
                              std::to_string(caller.conference) + ", user record " + std::to_string(caller.record);
    return {"=== Caller: " + caller.description, where};
}

// Each node's DOOR.SYS names its caller; the rest of the tree is shared.
void writeTree(const fs::path& root, Bbs& bbs) {
    for (std::size_t i = 0; i < kCallers.size(); ++i) {
        const Caller& caller = kCallers[i];
        bbs.dropFile->conferenceNumber = std::to_string(caller.conference);
        bbs.dropFile->userRecordNumber = std::to_string(caller.record);
        bbs.dropFile->userName = bbs.allUsers->records[static_cast<std::size_t>(caller.record)].name;
        writeBbs(root / nodeName(i), bbs);
    }
}

void writeColourMaster(const fs::path& root) {
    for (std::size_t i = 0; i < kCallers.size(); ++i) {
        const fs::path file = root / nodeName(i) / "COLOUR.ANS";
        std::ofstream out(file, std::ios::binary);
        out << colourMaster();
        if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
    }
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

int runDemo(const fs::path& root, const fs::path& kestrin) {
    Bbs bbs = demoBbs();
    writeTree(root, bbs);
    writeColourMaster(root);
    for (std::size_t i = 0; i < kCallers.size(); ++i) {
        const Caller& caller = kCallers[i];
        const fs::path console = root / "console.txt";
        const int code = runKestrin(kestrin, root / nodeName(i), bbs.masterName, console);
        const std::string output = outputName(bbs, caller, "/");
        for (const std::string& line : heading(caller, i)) std::cout << line << "\n";
        std::cout << "--- kestrin " << bbs.masterName << " (exit code " << code << "):\n"
                  << forDisplay(readFile(console)) << "--- " << output << ":\n"
                  << forDisplay(readFile(root / output)) << "\n";
        fs::remove(console);
        if (code != 0) return 1;
    }
    std::cout << "The demo BBS is in " << root.string() << "\n";
    // kestrin-inspect is built beside kestrin, where the build has it.
    fs::path inspect = kestrin.parent_path() / "kestrin-inspect";
    if (!fs::exists(inspect)) inspect = "kestrin-inspect";
    std::cout << "To see TOMCAT.BBS from the colour master COLOUR.ANS as a caller's ANSI terminal shows it:\n"
              << "  cd " << (root / nodeName(1)).string() << "\n"
              << "  " << inspect.string() << " --view COLOUR.ANS\n"
              << "  " << inspect.string() << " --html COLOUR.ANS > bulletin.html\n";
    return 0;
}

// demo.bat beside kestrin.exe runs it at each node of demo\ in turn.
void writeWindowsDemo(const fs::path& zipDir) {
    Bbs bbs = demoBbs();
    writeTree(zipDir / "demo", bbs);
    std::vector<std::string> lines = {
        "@echo off",
        "rem The demo BBS: runs kestrin.exe for the caller on line at each node of",
        "rem demo\\ and shows the TOMCAT.BBS each one gets.",
        "setlocal",
    };
    for (std::size_t i = 0; i < kCallers.size(); ++i) {
        const Caller& caller = kCallers[i];
        for (const std::string& line : heading(caller, i)) lines.push_back("echo " + line);
        lines.push_back("echo --- kestrin.exe " + bbs.masterName + ":");
        lines.push_back("cd /d \"%~dp0demo\\" + nodeName(i) + "\"");
        lines.push_back("\"%~dp0kestrin.exe\" " + bbs.masterName);
        lines.push_back("if errorlevel 1 goto failed");
        const std::string output = outputName(bbs, caller, "\\");
        lines.push_back("echo --- demo\\" + output + ":");
        lines.push_back("type \"%~dp0demo\\" + output + "\"");
        lines.push_back("echo.");
    }
    // The pauses keep the window open when demo.bat was started from Explorer.
    lines.insert(lines.end(), {"echo The demo BBS is in %~dp0demo", "pause", "exit /b 0", ":failed",
                               "echo kestrin.exe ended with exit code %errorlevel%", "pause", "exit /b 1"});
    std::ofstream bat(zipDir / "demo.bat", std::ios::binary);
    bat << dosLines(lines);
    if (!bat.flush()) throw std::runtime_error("cannot write " + (zipDir / "demo.bat").string());
}

}  // namespace

int main(int argc, char** argv) {
    const bool windows = argc == 3 && std::string(argv[1]) == "--windows";
    if (argc != 3) {
        std::cerr << "usage: kestrin_demo <demo-directory> <path-to-kestrin>\n"
                     "       kestrin_demo --windows <zip-directory>\n";
        return 2;
    }
    try {
        if (windows) {
            writeWindowsDemo(argv[2]);
            return 0;
        }
        return runDemo(fs::absolute(argv[1]), fs::absolute(argv[2]));
    } catch (const std::exception& error) {
        std::cerr << "kestrin_demo: " << error.what() << "\n";
        return 1;
    }
}
