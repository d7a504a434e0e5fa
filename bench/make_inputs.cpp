// Inputs for the benchmark: a BBS tree like the demo's, for one caller, with
// a master template of about the size asked for.
//
//   kestrin_bench_inputs <directory> <master-bytes> [placeholder-percent]
//
// NODE1/MASTER.TXT is the template: CR LF lines of some 70 characters, made of
// words of which the given share (default 20) are placeholders.
// NODE1/PROBE.TXT holds each placeholder once, on a line of its own, in table
// order: the TOMCAT.BBS it gives lists the caller's values, from which the
// script builds the equivalent sed program. TOMCAT.BBS goes into CONF1/.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "bench/master_text.hpp"
#include "fixtures/fixture_writer.hpp"

namespace fs = std::filesystem;
using namespace kestrin::fixtures;
using kestrin::bench::kPlaceholders;
using kestrin::bench::masterText;

namespace {

Bbs benchBbs(std::size_t masterBytes, unsigned placeholderPercent) {
    Bbs bbs = bbsAt({"1", "1", "../USERS/", "../CFG/", 4, "MM/DD/YY"});
    bbs.dropFile->userName = "MARY MODEM";
    bbs.confDesc->conferences = {{"Main board", "../CONF0/", {}}, {"Mail and news", "../CONF1/", {}}};
    bbs.doorConfigInConfigDir->otherLines = {"; Mail door configuration", "BBSID=BENCHBBS", "WORKDIR=../WORK/",
                                             "MAXPACKET=400"};
    bbs.doorConfigInConfigDir->packers = {{"Z", "Zip (deflate)", "zip -jq"}, {"A", "Arc", "arc a"}};

    UserRecord sysop;
    sysop.name = "SYSOP";
    UserRecord mary;
    mary.name = "MARY MODEM";
    mary.lastUseDate = dayNumber(1992, 8, 1);
    mary.lastUseTime = 12 * 3600 + 34 * 60 + 56;
    mary.protocolCode = 3;  // Xmodem/CRC: a value with a slash, as sed must cope with
    mary.packerKey = 'Z';
    mary.optionFlags = 1 | 16;
    mary.maxConf = 50;
    mary.maxDown = 400;
    mary.maxAtt = 5;
    bbs.allUsers->records = {sysop, mary};

    bbs.masterName = "MASTER.TXT";
    bbs.master = masterText(masterBytes, placeholderPercent);
    return bbs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: kestrin_bench_inputs <directory> <master-bytes> [placeholder-percent]\n";
        return 2;
    }
    try {
        const fs::path node = fs::absolute(argv[1]) / "NODE1";
        const std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
        const unsigned percent = argc == 4 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 20;
        writeBbs(node, benchBbs(bytes, percent));

        std::string probe;
        for (const auto placeholder : kPlaceholders) probe.append(placeholder).append("\r\n");
        std::ofstream out(node / "PROBE.TXT", std::ios::binary);
        out << probe;
        if (!out.flush()) throw std::runtime_error("cannot write PROBE.TXT");
    } catch (const std::exception& error) {
        std::cerr << "kestrin_bench_inputs: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
