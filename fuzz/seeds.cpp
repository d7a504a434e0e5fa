// Writes the seed corpus of every fuzz target, and its dictionary, from the
// program's own tables and the fixture writer:
//   kestrin_fuzz_seeds OUTPUT_DIR [REAL_DROP_FILES_DIR]
// Each target gets OUTPUT_DIR/<target>/ and OUTPUT_DIR/<target>.dict.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.hpp"
#include "formats.hpp"
#include "support/placeholder_pieces.hpp"
#include "support/sample_values.hpp"
#include "text/text.hpp"
#include "values/field_values.hpp"

namespace {

using namespace kestrin;
namespace fs = std::filesystem;
using namespace std::string_literals;
namespace fx = kestrin::fixtures;

// The seed files and dictionary of one target. Constructing it wipes what an earlier run left for
// that target, so a run's output depends only on the current tables and inputs. After that, add
// and word may be called in any order.
class Corpus {
public:
    Corpus(const fs::path& root, const std::string& target) : dir_(root / target), dict_(root / (target + ".dict")) {
        fs::remove_all(dir_);
        // This also creates the root when it is missing, so it has to come before the dictionary
        // beside the directory is opened. That open leaves an empty file, to which word appends.
        fs::create_directories(dir_);
        std::ofstream(dict_, std::ios::binary | std::ios::trunc);
    }
    // Names run from seed-000 in call order, so a seed put in the middle of a writer renumbers
    // those after it. Equal contents are not merged: each call makes its own file. Past 999 the
    // number just gets wider, and the buffer has room for the longest std::size_t.
    void add(const std::string& bytes) {
        char name[32];
        std::snprintf(name, sizeof name, "seed-%03zu", count_++);
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    // Appends one entry in libFuzzer's dictionary form, a quoted string with \xNN for quotes,
    // backslashes and bytes outside 32 to 126. CR LF becomes "\x0D\x0A", while a blank stays as it
    // is.
    void word(const std::string& bytes) {
        std::string escaped = "\"";
        // The bytes are taken as unsigned so that 0xE4 is written as \xE4. A negative char would
        // pass c < 32 and print as eight hex digits.
        for (unsigned char c : bytes) {
            if (c == '"' || c == '\\' || c < 32 || c > 126) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                escaped += hex;
            } else {
                escaped.push_back(static_cast<char>(c));
            }
        }
        std::ofstream(dict_, std::ios::binary | std::ios::app) << escaped << "\"\n";
    }
    std::size_t count() const { return count_; }

private:
    fs::path dir_, dict_;
    std::size_t count_ = 0;
};

// Binary mode keeps CR, LF and Ctrl-Z bytes as they are on disk. A file that cannot be opened
// gives an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A master template that uses every placeholder, some twice, some touching.
std::string masterTemplate(const std::string& lineEnd) {
    std::string t;
    // Every line gets the line end, the last one too, so callers can append a Ctrl-Z that stands
    // at the start of a line.
    auto line = [&](const std::string& s) { t += s + lineEnd; };
    line("Your mail-door settings");
    line("Last call: @TCDATE@ @TCTIME@");
    line("Protocol @PROT@  Packer @PACKER@");
    line("Limits @MAXCONF@ / @MAXDOWN@ / @MAXATT@");
    line("@OWNMAIL@@NEWFILE@@NEWBULL@@HANGUP@@ATTACH@@EXPORT@@FORMAT@");
    // A row is replaced once per line, so a repeated @PROT@ has to survive. In @PROT@PACKER@ one
    // at sign closes the first placeholder and opens the second, which makes Expander::expand hand
    // the line to byRule. The neighbours in the line above have at signs of their own and do not.
    line("Twice: @PROT@ @PROT@, touching: @PROT@PACKER@ @MAXCONF@MAXDOWN@");
    line("");
    line("\tTabs, \"quotes\" and trailing blanks   ");
    return t;
}

void numberSeeds(Corpus& c) {
    for (const char* s : {"",
                          "42",
                          "  42",
                          "7 ABC",
                          "1E3",
                          "2.5",
                          "&H10",
                          "&HFFFF",
                          "&hffff",
                          "&O777",
                          "&777",
                          "&H1FFFFFFFF",
                          "&",
                          "-5",
                          "- 5",
                          "--5",
                          "+5",
                          "1 2",
                          "12abc",
                          "1,000",
                          "12E",
                          "12e-",
                          "1e308",
                          "1e309",
                          "1.7976931348623157e308",
                          "1e-400",
                          "12%",
                          "1.5%",
                          "40000%",
                          "12 %",
                          "3000000000&",
                          "2.5&",
                          "7!",
                          "7#",
                          ".",
                          "abc",
                          "\t\n 9",
                          "1.2.3",
                          "1D2",
                          "1d+2",
                          "5\r",
                          "\r5",
                          "0.5",
                          "-0.5",
                          "-0",
                          "32767",
                          "-32768",
                          "2147483647",
                          "-2147483648"})
        c.add(s);
    // Only 255 characters count after the skipped blanks. Of the 300 nines, 255 are converted,
    // giving about 1e255 rather than 1e300.
    c.add(std::string(300, '9'));
    // The leading blanks are not part of the 255, so the 7 still counts.
    c.add(std::string(254, ' ') + "7");
    // The 1 and 253 zeros take 254 characters, so the limit falls right after the e and cuts off
    // "-1". The whole text and its first 255 characters must give the same outcome.
    c.add("1" + std::string(253, '0') + "e-1");
    // An exponent of twenty nines does not fit in 64 bits, so it tests how exponent digits are
    // added up.
    c.add("1e" + std::string(20, '9'));
    for (const char* w : {"&H", "&O", "E+", "D-", "%", "&", "!", "#", ".", " ", "\t", "\r", "\n"}) c.word(w);
}

void textInputSeeds(Corpus& c) {
    // Literals are split after \x1a where an a follows, since the compiler would read it as
    // another hex digit. The s suffix keeps NUL bytes that would otherwise end the string. The two
    // line rules part on many of these: "a\n\rb\r\n" is one line, "a\n\rb", under LineEnds::dos,
    // but "a" and "b" under LineEnds::any.
    std::vector<std::string> data = {
        "",
        "a\r\nb\r\n",
        "a\r\nb\r\n\x1a",
        "a\r\nb\r\n\x1a"
        "after\r\n",
        "a\nb\n",
        "a\rb\r",
        "a\r\r\nb",
        "a\n\rb\r\n",
        "a\n\r\rb",
        "a\n\0\rb"s,
        "x\0y\r\n"s,
        "\0"s,
        "\0\x1a"s,
        "mid\x1a"
        "after\r\n",
        "last",
        "\r\n\r\n",
        "\n\r\r\n",
        "\r",
        "\n",
        "\x1a",
        "\r\x1a",
        "\r\n\n\r\n",
    };
    fx::DropFile drop;
    data.push_back(fx::bytesOf(drop));
    drop.lineEnd = "\n";
    data.push_back(fx::bytesOf(drop));
    data.push_back(fx::bytesOf(fx::DoorConfig{}));
    data.push_back(masterTemplate("\r\n"));
    data.push_back(masterTemplate("\r\n") + "\x1a");
    data.push_back(masterTemplate("\n"));
    data.push_back(masterTemplate("\r"));

    for (const std::string& d : data) {
        // The target gives the schedule to MemoryOs::cutReads. The lines must come out the same
        // however the reads are cut, so every text is stored with two schedules.
        for (std::uint8_t schedule : {0, 7}) {
            fuzz::TextInputCase t;
            t.readSchedule = schedule;
            t.data = d;
            // The target decodes its input as a TextInputCase, so seeds are stored encoded; the
            // bare text would be taken apart differently.
            c.add(t.encode());
        }
    }
    // Lines of 32,766 and 32,767 characters, and CR LF lines across the
    // edge of a 64 KiB read.
    for (const char* pattern : {"x", "ab\r\n", "\r\n", "\n", "a\r"}) {
        // With the pattern "x", code 47 gives the longest line the model accepts, and code 48
        // gives one that reaches kTextLimit and sets tooLong. The case is built anew for each
        // code, so the schedule and position set for the second seed do not carry over.
        for (std::uint8_t code : {47, 48, 0x80 | 48}) {
            fuzz::TextInputCase t;
            t.fill.code = code;
            t.fill.pattern = pattern;
            t.data = "\r\nline\r\n";
            c.add(t.encode());
            t.readSchedule = 3;
            t.fill.at = 2;
            c.add(t.encode());
        }
    }
    // These are std::string literals because the NUL word would be empty as a plain C string.
    for (const std::string& w : {"\r\n"s, "\n\r"s, "\r\r\n"s, "\x1a"s, "\0"s}) c.word(w);
}

void dropFileSeeds(Corpus& c, const fs::path& realDropFiles) {
    fx::DropFile d;
    c.add(fx::bytesOf(d));
    // Each variant starts from a fresh default DropFile, so a seed differs from the first one only
    // by what its lambda changes.
    auto variant = [&](auto change) {
        fx::DropFile v;
        change(v);
        c.add(fx::bytesOf(v));
    };
    variant([](fx::DropFile& v) { v.lineEnd = "\n"; });
    variant([](fx::DropFile& v) { v.lineEnd = "\r"; });
    variant([](fx::DropFile& v) { v.lineEnd = "\n\r"; });
    variant([](fx::DropFile& v) { v.lineCount = 30; });
    variant([](fx::DropFile& v) { v.lineCount = 33; });
    variant([](fx::DropFile& v) {
        v.lineCount = 34;
        v.lastLineEnd = false;
    });
    // Values on both sides of the signed 16-bit limits, with fractions, suffixes, an overflow, a
    // non-number and an empty field. The next loop does the same around the 32-bit limits.
    for (const char* n :
         {"&HFFFF", "32767", "32768", "-32768", "-32769", "1.5", "2.5", "-0.5", "12%", "1e309", "x", ""})
        variant([&](fx::DropFile& v) { v.conferenceNumber = n; });
    for (const char* n : {"2147483647", "2147483648", "-2147483648", "-2147483649", "3000000000&", "&H7FFFFFFF"})
        variant([&](fx::DropFile& v) { v.userRecordNumber = n; });
    variant([](fx::DropFile& v) {
        v.userFileDir = "C:\\BBS\\";
        v.configDir = "";
    });
    // An absent argument arrives as an empty path. The directory test matters because the iterator
    // throws on a path that is not a directory. Real files are added last, so the generated seeds
    // keep their numbers with or without them.
    if (!realDropFiles.empty() && fs::is_directory(realDropFiles)) {
        for (const auto& entry : fs::recursive_directory_iterator(realDropFiles))
            if (entry.is_regular_file() && entry.path().filename() == "DOOR.SYS") c.add(readFile(entry.path()));
    }
    c.word("\r\n");
    c.word("&H");
    c.word("%");
}

void doorConfigSeeds(Corpus& c) {
    c.add(fx::bytesOf(fx::DoorConfig{}));
    fx::DoorConfig lf;
    lf.lineEnd = "\n";
    c.add(fx::bytesOf(lf));
    fx::DoorConfig full;
    // Eight packers with keys a to h, each with a name of 38 characters: "Packer a" and thirty
    // dots.
    for (char k = 'a'; k <= 'h'; ++k)
        full.packers.push_back({std::string(1, k), "Packer " + std::string(1, k) + std::string(30, '.'), "cmd"});
    full.lineEnd = "\n";
    c.add(fx::bytesOf(full));
    // Bare fragments instead of whole files, mostly packer lines with missing, empty or surplus
    // parts.
    for (const char* s : {"PACKER", "PACKER=", "PACKER=Z", "PACKER=Z,", "PACKER=Z,Zip", "PACKER=Z,Zip,",
                          "   packer = z , Zip archiver   , zip", "PACKERZ,,", "PACKER==,,,", "PACKER\tZ,x,y",
                          "PACKER=\xE4,Name,cmd", "; PACKER=Z,comment,x", "XPACKER=Z,a,b", "PACK"})
        c.add(s);
    for (const char* w : {"PACKER", "packer", "=", ",", " ", "\n"}) c.word(w);
}

void binarySeeds(Corpus& c) {
    // Five slot counts by five date formats give 25 seeds.
    for (std::int16_t slots : {0, 2, 16, -1, 32767}) {
        fx::MakewildDat m;
        m.conferenceSlots = slots;
        for (const char* format : {"MM/DD/YY", "DD/MM/YYYY", "yy/mm/dd", "YYYY/DD/MM", ""}) {
            m.dateFormat = format;
            const std::string makewild = fx::bytesOf(m);
            fx::ConfDescDat conf;
            conf.conferences = {{"Main", "CONF0/", {}}, {"Long", std::string(67, 'D'), std::uint8_t{255}}};
            const std::string confDesc = fx::bytesOf(conf);
            fx::UserRecord u;
            u.protocolCode = 9;
            u.lastUseDate = fx::dayNumber(1992, 8, 1);
            // 12:34:56 as seconds since midnight, 45296.
            u.lastUseTime = 12 * 3600 + 34 * 60 + 56;
            u.optionFlags = 0x7F;
            u.packerKey = 'Z';
            u.maxConf = -1;
            u.maxDown = 32767;
            u.maxAtt = -32768;
            fx::AllUsersDat users;
            // A negative count stays in the other fixture and in conferenceNumber, but the user
            // file is built with 0 slots in its place.
            users.conferenceSlots = slots < 0 ? 0 : slots;
            users.records = {u};
            const std::string record = fx::bytesOf(users);

            fuzz::BinaryCase b;
            // The case holds only slices of the fixture files, so these offsets must follow the
            // fixture writer's layout. A start past the end makes substr throw, but a slice that
            // runs over the end just comes out shorter.
            b.slots = makewild.substr(803, 2);
            b.format = makewild.substr(811, 41);
            b.conferenceDir = confDesc.substr(600 + 451, 68);
            b.userRecord = record.substr(0, 870);
            b.conferenceNumber = slots;
            b.userRecordNumber = 2147483647;
            c.add(b.encode());
        }
    }
    for (const char* w :
         {"MM/DD/YY", "DD/MM/YY", "YY/MM/DD", "YY/DD/MM", "MM/DD/YYYY", "DD/MM/YYYY", "YYYY/MM/DD", "YYYY/DD/MM"})
        c.word(w);
}

using kestrin::testing::sampleValues;

// Lines and values made from the placeholder table, so that a new
// placeholder is among them.
void expandSeeds(Corpus& c) {
    const std::vector<std::string> pieces = kestrin::testing::placeholderPieces();
    std::vector<FieldValues> valueSets = {kestrin::testing::blankFieldValues(), sampleValues()};
    FieldValues at = sampleValues();  // values that form placeholders with their neighbours
    for (std::size_t r = 0; r < kPlaceholderTable.size(); ++r) {
        // Rows are replaced in table order, so a value holding the next row's placeholder is
        // expanded again when that row's turn comes. The last row wraps round to the first, whose
        // turn has passed, so that placeholder stays. For @TCTIME@ the text is "@TCT @TCTIME@
        // IME@" before fixedField.
        const std::string next(kPlaceholderTable[(r + 1) % kPlaceholderTable.size()].token);
        const std::size_t half = next.size() / 2;
        at.*kPlaceholderTable[r].value =
            fixedField(next.substr(0, half) + " " + next + " " + next.substr(half), kPlaceholderTable[r].width);
    }
    valueSets.push_back(at);
    // The middle of a later row's placeholder, without an at sign.
    const kestrin::testing::CompletingValues middle = kestrin::testing::completingValues(sampleValues());
    valueSets.push_back(middle.values);

    const std::string first(kPlaceholderTable[0].token);
    // The last line shares an at sign between the first two rows, as @PROT@PACKER@ would.
    std::vector<std::string> lines = {
        "", "no placeholders", "@", "@@", first, first + std::string(kPlaceholderTable[1].token.substr(1))};
    std::string halvesAround;  // "@TCD@TCDATE@ATE@ ..."
    for (const auto& row : kPlaceholderTable) {
        const std::string token(row.token);
        lines.push_back("x" + token + "y" + token);
        // An empty value would join the halves into @TCDATE@ again. It must then stay, as its row
        // has had its one replacement.
        halvesAround += token.substr(0, token.size() / 2) + token + token.substr(token.size() / 2) + " ";
    }
    lines.push_back(masterTemplate("\n"));
    lines.push_back(kestrin::testing::chainedPlaceholders());
    lines.push_back(halvesAround);
    lines.push_back(middle.line + " " + middle.line);

    // Lines right at the text limit: the row that grows most and one that
    // shrinks, the fill putting the line one short of, at and one past the
    // limit with and without the shrinking row's change.
    const auto growth = [](const PlaceholderRow& row) {
        // Both sizes are cast before the subtraction because an unsigned difference would wrap for
        // a row that shrinks.
        return static_cast<int>(row.width) - static_cast<int>(row.token.size());
    };
    const PlaceholderRow* grows = &kPlaceholderTable[0];
    const PlaceholderRow* shrinks = nullptr;
    for (const auto& row : kPlaceholderTable) {
        if (growth(row) > growth(*grows)) grows = &row;
        if (growth(row) < 0) shrinks = &row;
    }
    std::string limitLine(grows->token);
    if (shrinks) limitLine += shrinks->token;
    std::vector<std::uint8_t> codes;
    // Solves fill + limitLine + growth - shrink = kTextLimit for the code. With two 8-character
    // placeholders, growth 10 and shrinkage 2, the codes are 48 - 16 - 10 = 22 and 24. At 24 the
    // line ends at the limit, but passes it midway and fails if the growing row comes first in the
    // table. Without a shrinking row both rounds give the same codes.
    for (const int shrink : {0, shrinks ? -growth(*shrinks) : 0}) {
        // The fill is kTextLimit - 48 + code long.
        const int exact = 48 - static_cast<int>(limitLine.size()) - std::max(growth(*grows), 0) + shrink;
        // One below, at and above the limit. Codes outside 1 to 95 are dropped, which also keeps
        // the cast from changing a value.
        for (const int code : {exact - 1, exact, exact + 1})
            if (code > 0 && code < 96) codes.push_back(static_cast<std::uint8_t>(code));
    }

    for (const FieldValues& v : valueSets) {
        for (const std::string& line : lines) {
            fuzz::ExpandCase e;
            e.values = v;
            e.line = line;
            c.add(e.encode());
        }
        for (const std::uint8_t code : codes) {
            fuzz::ExpandCase e;
            e.values = v;
            e.fill.code = code;
            e.fill.pattern = "x";
            e.line = limitLine;
            c.add(e.encode());
        }
    }
    // The set drops repeated pieces and sorts them, so the dictionary has each one once.
    for (const std::string& piece : std::set<std::string>(pieces.begin(), pieces.end())) c.word(piece);
}

void copySeeds(Corpus& c) {
    for (const std::string& master : {masterTemplate("\r\n"), masterTemplate("\r\n") + "\x1a", masterTemplate("\n"),
                                      masterTemplate("\r"), "a\0b\r\nc\n\rd\r\r\n"s, std::string()}) {
        for (std::uint8_t schedule : {0, 9}) {
            fuzz::CopyCase k;
            k.readSchedule = schedule;
            k.packerName = "Zip archiver";
            k.dateFormat = "DD/MM/YY";
            k.master = master;
            c.add(k.encode());
            // This name brings placeholders into the line when it replaces @PACKER@. Whether they
            // are expanded too depends on their rows coming later in the table.
            k.packerName = "@PROT@ and @MAXCONF@";
            c.add(k.encode());
        }
    }
    fuzz::CopyCase longLines;
    longLines.packerName = "Zip archiver";
    longLines.dateFormat = "MM/DD/YY";
    longLines.master = "@PACKER@\r\nend\r\n";
    // Only the fill changes from seed to seed. Code 30 stops 18 characters short of the limit,
    // while the others repeat the sizes used for the line reader.
    for (std::uint8_t code : {30, 47, 48, 0x80 | 48}) {
        longLines.fill.code = code;
        longLines.fill.pattern = "x";
        c.add(longLines.encode());
        longLines.fill.pattern = "ab\r\n";
        c.add(longLines.encode());
    }
    for (const auto& row : kPlaceholderTable) c.word(std::string(row.token));
    for (const char* w : {"\r\n", "\n\r", "\x1a", "DD/MM/YY", "YYYY/MM/DD"}) c.word(w);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [REAL_DROP_FILES_DIR]\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path real = argc > 2 ? fs::path(argv[2]) : fs::path();
    // One signature for all writers lets captureless lambdas serve as plain function pointers.
    // Only drop_file uses the path.
    struct Target {
        const char* name;
        void (*write)(Corpus&, const fs::path&);
    };
    const Target targets[] = {
        {"text_to_number", [](Corpus& c, const fs::path&) { numberSeeds(c); }},
        {"text_input", [](Corpus& c, const fs::path&) { textInputSeeds(c); }},
        {"drop_file", [](Corpus& c, const fs::path& r) { dropFileSeeds(c, r); }},
        {"door_config", [](Corpus& c, const fs::path&) { doorConfigSeeds(c); }},
        {"binary", [](Corpus& c, const fs::path&) { binarySeeds(c); }},
        {"expand", [](Corpus& c, const fs::path&) { expandSeeds(c); }},
        {"copy", [](Corpus& c, const fs::path&) { copySeeds(c); }},
    };
    for (const Target& t : targets) {
        // Built just before its writer runs, so each target is cleared and refilled in turn and
        // nothing else under the root is touched.
        Corpus corpus(root, t.name);
        t.write(corpus, real);
        std::printf("%-15s %3zu seeds\n", t.name, corpus.count());
    }
    return 0;
}
