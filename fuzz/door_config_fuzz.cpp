// Packer lines of any bytes (the input split at LFs), then the same bytes as
// TOMCAT.CFG through the whole reader.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/host_files.hpp"
#include "failure/failure.hpp"
#include "fuzz_support.hpp"
#include "io/text_file.hpp"
#include "readers/door_config.hpp"
#include "support/memory_os.hpp"

namespace {

using namespace kestrin;

// Only the first six characters after the blanks count, in either case, so "  packers" qualifies
// too. A shorter line is compared as it is and fails.
bool isPackerLine(std::string_view line) {
    line = trimLeadingBlanks(line);
    return upperCase(line.substr(0, 6)) == "PACKER";
}

// nextEntry is both the number of entries filled and the index of the next one; everything from
// there on must still be blank.
void checkTable(const PackerTable& table, std::size_t nextEntry) {
    FUZZ_CHECK(nextEntry <= table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const PackerEntry& e = table[i];
        FUZZ_CHECK(e.name.size() == kPackerNameWidth);
        FUZZ_CHECK(!(e.key >= 'a' && e.key <= 'z'));
        // The name is what stood before the first comma.
        FUZZ_CHECK(e.name.find(',') == std::string::npos);
        if (i >= nextEntry) FUZZ_CHECK(e.key == kBlank && e.name == std::string(kPackerNameWidth, kBlank));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    PackerTable table;
    std::size_t nextEntry = 0;
    // The bound is inclusive, so empty input still parses one empty line, and so does the end
    // after a final LF.
    for (std::size_t from = 0; from <= input.size();) {
        std::size_t lf = input.find('\n', from);
        if (lf == std::string_view::npos) lf = input.size();
        const std::string_view line = input.substr(from, lf - from);
        const std::size_t before = nextEntry;
        const PackerTable old = table;
        parseDoorConfigLine(line, table, nextEntry);
        // Once the table is full, a further packer line must change neither the table nor
        // nextEntry.
        const bool fills = isPackerLine(line) && before < table.size();
        FUZZ_CHECK(nextEntry == before + (fills ? 1 : 0));
        for (std::size_t i = 0; i < table.size(); ++i)
            if (!(fills && i == before)) FUZZ_CHECK(table[i].key == old[i].key && table[i].name == old[i].name);
        checkTable(table, nextEntry);
        from = lf + 1;
    }

    // Through the reader: the lines it reads, parsed one by one, give its table.
    testing::MemoryOs os;
    // Stored without a directory although the reader is given CFG/, so the reader has to find it
    // here.
    os.files["TOMCAT.CFG"] = std::string(input);
    PackerTable expected;
    std::size_t expectedNext = 0;
    bool readable = true;
    try {
        TextInput in(os, FileRef{"TOMCAT.CFG", "TOMCAT.CFG"}, LineEnds::any);
        while (!in.atEnd()) parseDoorConfigLine(in.readLine(), expected, expectedNext);
        in.close();
    } catch (const Failure& failure) {
        FUZZ_CHECK(failure.kind() == FailureKind::illegalFunctionCall);
        readable = false;
    }
    // This must hold even if reading broke off midway: the lines parsed before the failure leave a
    // valid table.
    checkTable(expected, expectedNext);
    try {
        const PackerTable got = readDoorConfig(os, "CFG/").table;
        FUZZ_CHECK(readable);
        for (std::size_t i = 0; i < got.size(); ++i)
            FUZZ_CHECK(got[i].key == expected[i].key && got[i].name == expected[i].name);
    } catch (const Failure& stop) {
        // The reader may fail only where the line-by-line pass failed, and it reports an
        // unreadable line as a failure to open the file.
        FUZZ_CHECK(!readable);
        FUZZ_CHECK(stop.ending() == Ending::openFailure);
        FUZZ_CHECK(stop.messageTexts() == std::vector<std::string>{"Unable to open TOMCAT.CFG"});
    }
    // Covers both passes, including those that ended in an exception before their close.
    FUZZ_CHECK(os.openCount() == 0);
    return 0;
}
