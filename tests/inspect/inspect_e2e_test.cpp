// kestrin-inspect on whole trees: the demo BBS, the real drop files and a
// fixture for each warning. Every inspection is checked against kestrin's own
// run in the same tree afterwards (exit code, console, stderr line, and
// --preview against the TOMCAT.BBS it writes), the JSON document against the
// text report, and the tree against what it held before: nothing is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "inspect/display.hpp"
#include "inspect/text_report.hpp"
#include "platform/line_end.hpp"
#include "support/bbs_run.hpp"
#include "support/host.hpp"
#include "text/text.hpp"

namespace kestrin::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using fixtures::Bbs;
using Words = std::vector<std::string>;

// The report and JSON end their lines as the host does; the checks below
// read them with LF. A preview is TOMCAT.BBS's bytes, as is; standard error
// is checked as written.
RunResult runInspect(const fs::path& directory, const Words& arguments, const Words& environment = {}) {
    RunResult run = runProgram(KESTRIN_INSPECT_BINARY, directory, arguments, environment);
    // Matches "--preview" as well as "--preview=A" and the shorter forms option parsing accepts.
    // No other option passed in these tests begins with "--p", so the prefix is enough to tell a
    // preview, whose bytes must not be converted.
    const bool preview =
        std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) { return a.starts_with("--p"); });
    const std::string end(platform::lineEnd());
    if (preview || end == "\n") return run;
    for (std::string* text : {&run.out}) {
        std::string lines;
        for (std::size_t i = 0; i < text->size(); ++i) {
            // The CR LF branch below steps over its LF, so an LF met here had no CR before it. For
            // example, "a\r\nb\n" comes out as "a\nb\n", with a failure recorded for the second
            // LF.
            if ((*text)[i] == '\n') ADD_FAILURE() << "a bare LF in kestrin-inspect's output: " << *text;
            if (text->compare(i, 2, "\r\n") == 0) {
                lines.push_back('\n');
                ++i;
            } else {
                lines.push_back((*text)[i]);
            }
        }
        *text = std::move(lines);
    }
    return run;
}

// Every file and directory below `root`, with its bytes and modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& root) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> entries;
    // The walk does not go into linked directories. For a link to a file, both the bytes and the
    // time recorded are those of its target, and last_write_time throws if the link leads nowhere,
    // so a tree under test must not hold a dangling link.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string bytes = entry.is_regular_file() ? slurp(entry.path()).value_or("") : std::string();
        // Paths are relative to the root, so the keys show what appeared or vanished between two
        // snapshots. A subdirectory's own time also moves when an entry is made or removed in it,
        // which can give away a file that was created and deleted again in between.
        entries[fs::relative(entry.path(), root).string()] = {bytes, fs::last_write_time(entry.path())};
    }
    return entries;
}

// A JSON string back to its bytes (each character stands for one byte).
std::string bytesOf(const Json& text) {
    const std::string utf8 = text.get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else {
            // Characters from U+0080 to U+00FF take two bytes in UTF-8: the low two bits of the
            // first are the top two bits of the byte, and the low six bits of the second are the
            // rest. Thus C3 A9 gives (3 << 6) | 0x29 = 0xE9. A character above U+00FF would be
            // mangled, so this suits only strings in which one character stands for one byte.
            bytes.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
            ++i;
        }
    }
    return bytes;
}

// A multiset leaves out the order but keeps the number of each kind, so a warning given twice does
// not pass for one given once.
std::multiset<std::string> warningKinds(const Json& doc) {
    std::multiset<std::string> kinds;
    for (const auto& w : doc["warnings"]) kinds.insert(w["kind"].get<std::string>());
    return kinds;
}

void expectIn(const std::string& text, const std::string& fragment) {
    // Expects rather than asserts, so one missing fragment does not hide those after it. The
    // fragment may be found anywhere in the report, which is why callers build in the file name,
    // line or offset that ties a fact to its place.
    EXPECT_NE(text.find(fragment), std::string::npos) << "\"" << fragment << "\" missing from the text report";
}

std::string bytesText(const Json& n) {
    // Follows the report's wording: 1 gives "1 byte", while 0 and 934 give "0 bytes" and "934
    // bytes".
    return std::to_string(n.get<std::uint64_t>()) + (n.get<std::uint64_t>() == 1 ? " byte" : " bytes");
}

// The text report shows every fact of the JSON document.
void expectSameFacts(const Json& doc, const std::string& text) {
    // The expected text is built from the document with the report's own quoting and escaping
    // functions. What is tested is therefore that both outputs carry the same facts, not how a
    // strange byte is escaped.
    for (const auto& file : doc["files"]) {
        std::string line = inspect::inQuotes(bytesOf(file["name"]));
        // The place tells apart two tries at the same file, such as TOMCAT.CFG in the current
        // directory and in the configuration directory.
        if (!file["place"].is_null()) line += " (" + file["place"].get<std::string>() + ")";
        expectIn(text, line);
        // TOMCAT.BBS is the one file the run creates rather than opens, so its failure is worded
        // differently.
        if (!file["error"].is_null())
            expectIn(text, line + (file["file"] == "TOMCAT.BBS" ? ": cannot be created: " : ": cannot open: ") +
                               bytesOf(file["error"]));
        // An opened file can still lack a size in the document. The fragment then ends at the host
        // path, and nothing is demanded about the size.
        if (file["opened"].get<bool>() && !file["host_path"].is_null())
            expectIn(text, line + " -> " + inspect::escaped(bytesOf(file["host_path"])) +
                               (file["size"].is_null() ? "" : ", " + bytesText(file["size"])));
    }
    // The record is null when the inspection has none to tell of, and the whole sentence is then
    // left unchecked. Records are counted from 0, so number 2 with a length of 934 must read
    // "record 2 starts at offset 1868 (2 x 934 bytes)".
    if (const Json& record = doc["user_record"]; !record.is_null()) {
        const std::string number = std::to_string(record["number"].get<std::int64_t>());
        std::string line = "ALLUSERS.DAT record " + number + " starts at offset " +
                           std::to_string(record["offset"].get<std::int64_t>()) + " (" + number + " x " +
                           bytesText(record["length"]) + ")";
        if (!record["file_size"].is_null()) line += "; the file has " + bytesText(record["file_size"]);
        // There are three endings: not past the end means the record is wholly in the file; past
        // the end with no bytes read means it starts at or after the end; past the end with some
        // bytes read means the file breaks off inside it.
        line += !record["past_end"].get<bool>()        ? "; the record lies within the file"
                : record["bytes_read"].get<int>() == 0 ? "; the record lies past the end of the file"
                                                       : "; the record lies partly past the end of the file";
        // The line feed pins the end of the sentence, so the report cannot add anything after the
        // verdict unnoticed.
        expectIn(text, line + "\n");
    }
    const Json& run = doc["run"];
    // This result belongs to an inspection given no master name. It can follow the run only up to
    // the point where the master would be opened, so there is no exit code to predict.
    if (run["result"] == "reaches-master") {
        EXPECT_TRUE(run["exit_code"].is_null());
        expectIn(text, "kestrin would get as far as opening the master file");
    } else {
        const std::string code = "(exit code " + std::to_string(run["exit_code"].get<int>()) + ")";
        expectIn(text, run["result"] == "normal"
                           ? "kestrin would end normally " + code
                           : "kestrin would stop at " + run["stopped_at"].get<std::string>() + " " + code);
    }
    // Numbers and byte strings are turned back into the inspector's own value type, so valueText
    // writes them as the report does: a string in quotes, as in packerKey = "Z", and a number
    // bare.
    for (const auto& v : doc["values"]) {
        const inspect::Value value = v["value"].is_number() ? inspect::Value(v["value"].get<std::int64_t>())
                                                            : inspect::Value(bytesOf(v["value"]));
        expectIn(text, "-> " + v["name"].get<std::string>() + " = " + inspect::valueText(value));
        // A value read from a text file carries a line and the text of that line. One read from a
        // binary file carries an offset and a size instead, and is checked below.
        if (!v["line"].is_null())
            expectIn(text, v["file"].get<std::string>() + " line " + std::to_string(v["line"].get<int>()) + ": " +
                               inspect::inQuotes(bytesOf(v["text"])));
        // The fragment breaks off after the size, as in "ALLUSERS.DAT offset 2731 (1", so the raw
        // bytes that follow are not compared here. TheSampleCallersValues checks one such line
        // whole.
        if (!v["offset"].is_null())
            expectIn(text, v["file"].get<std::string>() + " offset " + std::to_string(v["offset"].get<long>()) + " (" +
                               std::to_string(v["size"].get<int>()));
    }
    for (const auto& p : doc["packers"])
        expectIn(text, "line " + std::to_string(p["line"].get<int>()) + ": " + inspect::inQuotes(bytesOf(p["text"])) +
                           " -> entry " + std::to_string(p["entry"].get<int>()));
    for (const auto& f : doc["fields"]) {
        // The width counts bytes of output, so the text must be decoded first: a byte above 7F
        // takes up two in the JSON string and would make the field look too wide.
        EXPECT_EQ(bytesOf(f["text"]).size(), f["width"].get<std::size_t>());
        expectIn(text, f["placeholder"].get<std::string>());
        expectIn(text, "[" + inspect::escaped(bytesOf(f["text"])) + "]");
    }
    for (const auto& w : doc["warnings"]) {
        // The warning is rebuilt from the document and given to the inspector's own warningLine.
        // The line and offset are set only where the document has them, since an unset one changes
        // the wording. The two blanks and the line feed make the whole report line count.
        inspect::WarningReport warning{w["kind"],    w["file"],    bytesOf(w["name"]),
                                       std::nullopt, std::nullopt, bytesOf(w["message"])};
        if (!w["line"].is_null()) warning.line = w["line"].get<std::size_t>();
        if (!w["offset"].is_null()) warning.offset = w["offset"].get<std::int64_t>();
        expectIn(text, "  " + inspect::warningLine(warning) + "\n");
    }
    if (doc["warnings"].empty()) expectIn(text, "Warnings: none\n");
    // The predicted lines are searched for as one block under their heading, which checks their
    // order and that nothing stands between them, not just that each is somewhere in the report.
    std::string console;
    for (const auto& line : doc["run"]["stdout"]) console += "    " + inspect::escaped(bytesOf(line)) + "\n";
    if (!console.empty()) expectIn(text, "  kestrin would print on standard output:\n" + console);
    if (!doc["run"]["stderr"].is_null())
        expectIn(text, "  kestrin would print on standard error:\n    " +
                           inspect::escaped(bytesOf(doc["run"]["stderr"])) + "\n");
}

// What one inspection leaves for a test to look at: the parsed JSON document, the run that gave
// the text report, and kestrin's own run in the same tree. References taken into the document are
// valid only as long as this object lives.
struct Inspection {
    Json doc;
    RunResult text;
    RunResult kestrin;
};

// Inspects `node` (text, JSON, preview and without a master), checks that
// nothing changed, then runs kestrin there and checks that the inspection
// told what the run does.
Inspection inspectThenRun(const fs::path& root, const fs::path& node, const Words& master,
                          const Words& environment = {}) {
    // The snapshot covers the root and not just the node directory, because the run also reaches
    // directories beside the node, such as CFG and USERS in the demo.
    const auto before = snapshot(root);
    Words json = {"--json"};
    json.insert(json.end(), master.begin(), master.end());
    // --preview takes the master name as one argument, so the words are joined by single blanks,
    // as kestrin's tail is on POSIX: "MY" and "BBS\MASTER.TXT" become "MY BBS\MASTER.TXT".
    std::string joined;
    for (const auto& word : master) joined += (joined.empty() ? "" : " ") + word;

    Inspection inspection;
    // All five inspections have to come before kestrin's run. That run writes TOMCAT.BBS, after
    // which the inspector would see another tree and the comparison of snapshots would mean
    // nothing.
    inspection.text = runInspect(node, master, environment);
    const RunResult asJson = runInspect(node, json, environment);
    const RunResult preview = runInspect(node, {"--preview", joined}, environment);
    const RunResult noMaster = runInspect(node, {}, environment);
    const RunResult noMasterJson = runInspect(node, {"--json"}, environment);
    EXPECT_EQ(snapshot(root), before) << "kestrin-inspect changed the tree";

    // Parsing throws on output that is not one whole JSON document, so stray text before or after
    // it fails the test here.
    inspection.doc = Json::parse(asJson.out);
    const Json& doc = inspection.doc;
    const Json& run = doc["run"];
    EXPECT_EQ(doc["format_version"], 1);
    EXPECT_EQ(asJson.exitCode, inspection.text.exitCode);
    // The predicted lines are part of the report; the inspector's own
    // standard error is for its own failures.
    EXPECT_EQ(inspection.text.err, "");
    EXPECT_EQ(asJson.err, "");
    EXPECT_EQ(noMaster.err, "");
    expectSameFacts(doc, inspection.text.out);
    // Without a master name, a stop counts only if it comes before the master is opened. A tree
    // whose only trouble is a missing master file gives 1 when the name is passed but 0 here,
    // while a missing DOOR.SYS gives 1 both ways.
    EXPECT_EQ(noMaster.exitCode, run["result"] == "stop" && run["stopped_at"] != "master file" ? 1 : 0);
    EXPECT_EQ(noMasterJson.exitCode, noMaster.exitCode);
    // The pair without a master goes through the same comparison, which is how the
    // "reaches-master" branch of expectSameFacts gets exercised.
    expectSameFacts(Json::parse(noMasterJson.out), noMaster.out);

    // From here on the tree is changed. The inspector's results were all collected above, so what
    // follows compares a prediction with what then happened.
    inspection.kestrin = runKestrin(node, master, environment);
    const RunResult& kestrin = inspection.kestrin;
    EXPECT_EQ(inspection.text.exitCode, kestrin.exitCode);
    EXPECT_EQ(run["exit_code"], kestrin.exitCode);
    EXPECT_EQ(run["result"], kestrin.exitCode == 0 ? "normal" : "stop");
    std::string console;
    // The document holds console lines without their ends. CR LF is added whatever the host,
    // because kestrin itself ends them that way, unlike the inspector's report, whose ends are the
    // host's.
    for (const auto& line : run["stdout"]) console += bytesOf(line) + "\r\n";
    EXPECT_EQ(console, kestrin.out);
    EXPECT_EQ(run["stderr"].is_null() ? "" : stderrLine(bytesOf(run["stderr"])), kestrin.err);

    EXPECT_EQ(preview.exitCode, kestrin.exitCode);
    // A failed preview repeats kestrin's standard error word for word after its own prefix. The
    // line end comes with kestrin.err, so none is added.
    EXPECT_EQ(preview.err, kestrin.exitCode == 0
                               ? ""
                               : "kestrin-inspect: nothing to preview, kestrin would end with: " + kestrin.err);
    // A run that stops leaves no expansion behind, however much it wrote first.
    if (kestrin.exitCode != 0) {
        EXPECT_TRUE(preview.out.empty()) << preview.out.size() << " bytes previewed";
    }
    if (!run["output"].is_null()) {
        // Where the name led on this host.
        const std::string written = slurp(bytesOf(run["output"]["host_path"])).value_or("");
        EXPECT_EQ(preview.out, written) << "--preview differs from TOMCAT.BBS";
        EXPECT_EQ(run["output"]["bytes"], written.size());
    }
    return inspection;
}

Inspection inspectBbs(const TempDir& dir, const Bbs& bbs) {
    fixtures::writeBbs(dir.path(), bbs);
    // These trees have the node directory as their root, so one path serves for both the snapshot
    // and the current directory.
    return inspectThenRun(dir.path(), dir.path(), {bbs.masterName});
}

TEST(InspectE2e, DemoBbs) {
    KESTRIN_SKIP_UNLESS_POSIX("the demo BBS writer");
    TempDir dir;
    const RunResult demo = runProgram(KESTRIN_DEMO_BINARY, dir.path(), {dir.path().string(), KESTRIN_BINARY});
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    // The demo is a whole BBS with the node one level down. Passing both paths keeps the inspector
    // honest about the shared directories outside NODE1.
    const Inspection inspection = inspectThenRun(dir.path(), dir.path() / "NODE1", {"MASTER.TXT"});
    EXPECT_EQ(inspection.kestrin.exitCode, 0);
    EXPECT_EQ(warningKinds(inspection.doc), std::multiset<std::string>{});
    EXPECT_EQ(inspection.doc["fields"].size(), 14u);
    // Which TOMCAT.CFG won: the one in the configuration directory.
    const Json& files = inspection.doc["files"];
    // Asserted before indexing, since reading past the end of a constant JSON array is undefined.
    // Files are listed in the order the run takes them, three before the configuration, so the two
    // tries at TOMCAT.CFG are entries 3 and 4.
    ASSERT_GE(files.size(), 5u);
    EXPECT_EQ(files[3]["place"], "current directory");
    EXPECT_EQ(files[3]["used"], false);
    EXPECT_EQ(files[4]["place"], "configuration directory");
    EXPECT_EQ(files[4]["used"], true);
}

// However many runs an inspection makes, each file of the tree is opened
// once, the tries at names that lead nowhere included.
TEST(InspectE2e, EachFileIsOpenedOnce) {
    KESTRIN_SKIP_UNLESS_POSIX("the demo BBS writer and strace");
    const std::string strace = "/usr/bin/strace";
    if (!fs::exists(strace)) GTEST_SKIP() << "no " << strace;
    // valgrind runs the program itself, so a trace taken around it would not be of the inspector
    // alone.
    if (std::getenv("KESTRIN_UNDER_VALGRIND") != nullptr) GTEST_SKIP() << "under valgrind: no strace";
    TempDir dir;
    // The trace goes to a directory of its own, since a trace file inside the inspected tree would
    // be one more file there.
    TempDir traces;
    const RunResult demo = runProgram(KESTRIN_DEMO_BINARY, dir.path(), {dir.path().string(), KESTRIN_BINARY});
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    const fs::path node = dir.path() / "NODE1";
    // Opened paths are canonicalised below, so the root must be too. Otherwise a temporary
    // directory reached through a link would make each file look as if it lay outside the tree.
    const fs::path root = fs::canonical(dir.path());
    // LeakSanitizer cannot work under strace.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The option is added to those already set rather than replacing them. An unset variable is a
    // null pointer, which must not reach std::string, and then gives just ":detect_leaks=0".
    const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(asan == nullptr ? "" : asan) + ":detect_leaks=0";
    // The three kinds of output are each traced with a master, then the text report without one.
    // The last shows that the master file is left alone when it is not named.
    for (const Words& arguments :
         {Words{"MASTER.TXT"}, Words{"--json", "MASTER.TXT"}, Words{"--preview", "MASTER.TXT"}, Words{}}) {
        std::string command;
        for (const auto& word : arguments) command += " " + word;
        SCOPED_TRACE("kestrin-inspect" + command);
        const std::string trace = (traces.path() / "opens").string();
        // -f follows child processes, -E sets the variable for the traced program only, and the
        // filter keeps the calls that open files. The trace lands in the file given with -o, apart
        // from the inspector's standard error.
        Words straced = {
            "-f", "-o", trace, "-E", noLeakCheck, "-e", "trace=open,openat,openat2", KESTRIN_INSPECT_BINARY};
        straced.insert(straced.end(), arguments.begin(), arguments.end());
        const RunResult run = runProgram(strace, node, straced);
        ASSERT_EQ(run.exitCode, 0) << run.err;

        // Files only: the directories looked through for a name are listed as the run lists them.
        std::map<std::string, int> opens;
        std::istringstream lines(slurp(trace).value_or(""));
        for (std::string line; std::getline(lines, line);) {
            // A trace line has the path as its first quoted string, as in openat(AT_FDCWD,
            // "DOOR.SYS", O_RDONLY). Lines with no quote, such as the one reporting the exit, name
            // no file and are passed over. The result of the call is not looked at, so failed
            // opens count as well.
            const auto open = line.find("\"");
            if (open == std::string::npos || line.find("O_DIRECTORY") != std::string::npos) continue;
            const auto close = line.find('"', open + 1);
            // A relative path is taken from the node, where the program runs, and an absolute one
            // replaces the node when joined to it. The weak form is needed because a name that was
            // tried may not exist.
            const fs::path path = fs::weakly_canonical(node / line.substr(open + 1, close - open - 1));
            const std::string inTree = fs::relative(path, root).generic_string();
            // Paths outside the tree, such as the shared libraries the loader opens, come out
            // starting with ".." and are dropped.
            if (!inTree.empty() && inTree.rfind("..", 0) != 0) ++opens[inTree];
        }
        std::set<std::string> opened;
        for (const auto& [path, count] : opens) {
            EXPECT_EQ(count, 1) << path << " opened " << count << " times";
            opened.insert(path);
        }
        // TOMCAT.CFG is there twice: the try in the node directory counts although DemoBbs shows
        // that file as not used. TOMCAT.BBS is absent because an inspection must not open the
        // output at all, and the exact comparison of sets would catch it.
        std::set<std::string> expected = {"NODE1/DOOR.SYS",   "CFG/MAKEWILD.DAT", "CFG/CONFDESC.DAT",
                                          "NODE1/TOMCAT.CFG", "CFG/TOMCAT.CFG",   "USERS/ALLUSERS.DAT"};
        if (!arguments.empty()) expected.insert("NODE1/MASTER.TXT");
        EXPECT_EQ(opened, expected);
    }
}

TEST(InspectE2e, TheSampleCallersValues) {
    TempDir dir;
    const Inspection inspection = inspectBbs(dir, sampleBbs());
    const Json& doc = inspection.doc;
    EXPECT_EQ(inspection.kestrin.exitCode, 0);
    EXPECT_EQ(warningKinds(doc), std::multiset<std::string>{});

    // The values are indexed by name so that the checks do not hang on their order in the
    // document.
    std::map<std::string, Json> values;
    for (const auto& v : doc["values"]) values[v["name"]] = v;
    EXPECT_EQ(values["conferenceNumber"]["line"], 24);
    EXPECT_EQ(values["conferenceNumber"]["value"], 1);
    EXPECT_EQ(values["configDir"]["value"], "CFG/");
    EXPECT_EQ(values["conferenceSlots"]["offset"], 803);
    EXPECT_EQ(values["conferenceSlots"]["raw"], "1000");
    // Conference records are 600 bytes counted from 0, so conference 1 begins at 600, and its
    // directory, 451 bytes in, is at 1051.
    EXPECT_EQ(values["conferenceDir"]["offset"], 600 + 451);
    EXPECT_EQ(values["conferenceDir"]["value"], "CONF1/");
    // Record 2 of 934-byte records; the packer key at 863 in it.
    EXPECT_EQ(doc["user_record"]["offset"], 2 * 934);
    EXPECT_EQ(doc["user_record"]["length"], 934);
    EXPECT_EQ(doc["user_record"]["past_end"], false);
    // This is 1868 + 863 = 2731, the same offset the text report has to show in the last check of
    // this test.
    EXPECT_EQ(values["packerKey"]["offset"], 2 * 934 + 863);
    EXPECT_EQ(values["packerKey"]["value"], "Z");
    EXPECT_EQ(values["protocolCode"]["value"], 9);
    EXPECT_EQ(values["maxDown"]["value"], 400);
    EXPECT_EQ(doc["packers"][0]["key"], "Z");
    EXPECT_EQ(doc["packers"][0]["name"], "Zip archiver");
    // Field texts are compared with their padding: the date has 8 characters and two blanks after
    // it. Losing the blanks would shift whatever follows the field in TOMCAT.BBS.
    EXPECT_EQ(doc["fields"][0]["text"], "07/30/92  ");
    EXPECT_EQ(doc["fields"][3]["text"], "Zip archiver                  ");
    expectIn(inspection.text.out, "  @PACKER@   [Zip archiver                  ]\n");
    expectIn(inspection.text.out, "ALLUSERS.DAT offset 2731 (1 byte: 5a) -> packerKey = \"Z\"");
}

// Each real DOOR.SYS with the sample BBS laid where its lines 33 and 34
// point through drive C:, lower case on disk.
TEST(InspectE2e, RealDropFiles) {
    KESTRIN_SKIP_UNLESS_POSIX("their drives come from KESTRIN_DRIVE_ variables");
    struct Expected {
        std::multiset<std::string> warnings;
        int exitCode;
    };
    // By folder.
    const std::map<std::string, Expected> expected = {
        {"cycon-odyssey-1994", {{}, 0}},
        // Line 24 empty: conference 0.
        {"demoscene-mystic", {{"bare-lf", "not-a-plain-number"}, 0}},
        {"space-ace-sample", {{"bare-lf", "not-a-plain-number"}, 0}},
        {"edandd-sample", {{"other-form", "directory-without-separator"}, 1}},
        {"roo-sample", {{"bare-lf", "short-drop-file"}, 1}},
    };
    // Comparing the sizes first catches an expectation whose tree is gone. The opposite, a tree
    // nobody wrote an expectation for, would also fail here or throw from at() below.
    ASSERT_EQ(expected.size(), realDropFileTrees().size());
    for (const auto& tree : realDropFileTrees()) {
        SCOPED_TRACE(tree.folder);
        const Expected& c = expected.at(tree.folder);
        TempDir dir;
        // Host paths are compared as strings with this root further down, so it has to be in
        // canonical form from the start.
        const fs::path root = fs::canonical(dir.path());
        writeRealDropFileTree(root, tree);
        const Inspection inspection =
            inspectThenRun(root, root / tree.node, {"master.txt"}, {"KESTRIN_DRIVE_C=" + (root / "c").string()});
        EXPECT_EQ(warningKinds(inspection.doc), c.warnings);
        EXPECT_EQ(inspection.kestrin.exitCode, c.exitCode);
        // Each file read is shown at the lower-case name it was found under.
        for (const auto& file : inspection.doc["files"]) {
            // Entries that were not opened have no found name to check, and TOMCAT.BBS is created
            // under the name given rather than looked up.
            if (!file["opened"].get<bool>() || file["file"] == "TOMCAT.BBS") continue;
            SCOPED_TRACE(file.dump());
            std::string name = bytesOf(file["name"]);
            // The name may carry a DOS path, so both separators count. If there is none,
            // find_last_of gives npos, and npos + 1 is 0, which keeps the whole name.
            // "C:\BBS\DOOR.SYS" would give "DOOR.SYS" and then "door.sys".
            name = name.substr(name.find_last_of("\\/") + 1);
            // The cast to unsigned char matters because tolower is undefined for negative values,
            // which a byte above 7F would be where char is signed.
            for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            const fs::path host = bytesOf(file["host_path"]);
            EXPECT_EQ(host.filename(), name);
            EXPECT_TRUE(fs::is_regular_file(host));
            // A search from the back starting at 0 can match only at the front, so this asks that
            // the file lies below the root. The added slash keeps a sibling whose name merely
            // begins like the root from passing.
            EXPECT_EQ(host.string().rfind(root.string() + "/", 0), 0u);
        }
    }
}

TEST(InspectE2e, EachWarningOnceFromItsFixture) {
    // Where a warning points: a line of a text file, an offset of a binary
    // one, or neither (a warning about a name).
    struct Place {
        std::optional<std::size_t> line;
        std::optional<std::int64_t> offset;
    };
    // The two helpers set one half of a place and leave the other empty, and the empty half is
    // checked too. The Ctrl-Z case is the exception that gives both, written out as Place{2, 6}.
    const auto atLine = [](std::size_t line) { return Place{line, std::nullopt}; };
    const auto atOffset = [](std::int64_t offset) { return Place{std::nullopt, offset}; };
    const Place aboutAName;
    // One fixture: how the sample BBS is altered and what must then be warned of. The cases are
    // filled in by position, so a case that needs a late field has to spell out those before it,
    // and a new field belongs at the end or every longer case must be adjusted.
    struct Case {
        const char* kind;
        const char* file;
        Place place;
        // Alters the sample before it is written to disk. The changes assume the sample has the
        // part they touch, since they go through its optional members without testing them.
        std::function<void(Bbs&)> change;
        // A part of the message that must be present. Left empty it matches anything, so such a
        // case checks only the kind, file and place.
        std::string inMessage = "";
        bool runEndsNormally = true;
        // Works on the tree after it is written and before it is inspected, for states the BBS
        // description cannot express, such as two files whose names differ in case.
        std::function<void(const fs::path&)> after = [](const fs::path&) {};
        Words environment = {};
        // Further warnings the same change brings with it, since the full set is compared. "USERS/
        // " ends with a blank and not a separator, so it draws three kinds at once. A kind is
        // listed here again when it is expected twice, as with "@HANG@ @NODE42@".
        std::multiset<std::string> alsoWarned = {};
        bool dosNames = false;  // a warning about the DOS name rules, which only POSIX applies
        // What the run's TOMCAT.BBS holds, and does not, where the warning says so.
        std::string inOutput = "";
        std::string notInOutput = "";
    };
    // Says "nothing to do" in a case that must fill this position to reach a later field.
    const auto leaveTree = [](const fs::path&) {};
    // The files themselves in GEN/ of the node directory, never found there.
    const auto onDriveX = [](Bbs& b) {
        b.dropFile->configDir = "X:\\GEN\\";
        b.configFilesDir = "GEN/";
    };
    // Here the drive has a mapping, but the folder it names does not exist. The same directory
    // without any mapping is the other unmapped-drive case.
    const Words driveXMissing = {"KESTRIN_DRIVE_X=/nonexistent/x"};
    // The master is captured by value, so the stored function still has its text long after the
    // argument of this call is gone.
    const auto withMaster = [](std::string master) { return [master](Bbs& b) { b.master = master; }; };
    // With the 8 characters of @PACKER@ after it the line is 2 below the limit and can still be
    // read. Expanding the placeholder puts at least the 12 characters of "Zip archiver" there,
    // which makes it 2 over. The line therefore fails in expansion and not in reading.
    const std::string longLine(kTextLimit - 10, 'x');
    // More than the 64 KiB written out before the run gets to the long line.
    std::string manyLines;
    for (int i = 0; i < 1000; ++i) manyLines += std::string(78, 'g') + "\r\n";
    // The user record is record 2 of 934 bytes; conference 1's record is the second of 600.
    const std::int64_t record2 = 2 * 934;
    const std::vector<Case> cases = {
        {"directory-without-separator", "DOOR.SYS", atLine(34), [](Bbs& b) { b.dropFile->configDir = "CFG"; },
         "so MAKEWILD.DAT is looked for as \"CFGMAKEWILD.DAT\""},
        {"directory-without-separator", "CONFDESC.DAT", atOffset(600 + 451),
         [](Bbs& b) { b.confDesc->conferences[1].dir = "CONF1"; },
         "so TOMCAT.BBS is looked for as \"CONF1TOMCAT.BBS\""},
        {"directory-blanks",
         "DOOR.SYS",
         atLine(33),
         [](Bbs& b) { b.dropFile->userFileDir = " USERS/"; },
         "blanks before it",
         true,
         leaveTree,
         {},
         {"other-form"}},
        // The blank is also what the directory ends with.
        {"directory-blanks",
         "DOOR.SYS",
         atLine(33),
         [](Bbs& b) { b.dropFile->userFileDir = "USERS/ "; },
         "blanks after it",
         true,
         leaveTree,
         {},
         {"directory-without-separator", "other-form"}},
        {"other-form",
         "DOOR.SYS",
         atLine(34),
         [](Bbs& b) { b.dropFile->configDir = "; a comment line"; },
         "\"; a comment line\" looks like a comment: DOOR.SYS may be of another form",
         true,
         leaveTree,
         {},
         {"directory-without-separator"}},
        {"host-root",
         "MAKEWILD.DAT",
         aboutAName,
         [](Bbs& b) { b.dropFile->configDir = "\\CFG\\"; },
         "no KESTRIN_DRIVE_ folder holds the current directory: it is looked for below /",
         false,
         leaveTree,
         {},
         {},
         true},
        {"unknown-date-format", "MAKEWILD.DAT", atOffset(811), [](Bbs& b) { b.makewild->dateFormat = "DD.MM.YY"; },
         "\"DD.MM.YY\""},
        {"unknown-packer-key", "ALLUSERS.DAT", atOffset(record2 + 863),
         [](Bbs& b) { b.allUsers->records[2].packerKey = 'Q'; }, "\"Q\""},
        {"unknown-protocol-code", "ALLUSERS.DAT", atOffset(record2 + 411),
         [](Bbs& b) { b.allUsers->records[2].protocolCode = 42; }, "code 42"},
        {"past-end-of-file", "ALLUSERS.DAT", atOffset(9 * 934), [](Bbs& b) { b.dropFile->userRecordNumber = "9"; },
         "user record 9"},
        {"past-end-of-file", "CONFDESC.DAT", atOffset(9 * 600 + 451),
         [](Bbs& b) { b.dropFile->conferenceNumber = "9"; }, "conference 9"},
        {"past-end-of-file", "MAKEWILD.DAT", atOffset(803), [](Bbs& b) { b.makewild->size = 830; },
         "(830 bytes) ends before offset 852"},
        {"short-drop-file", "DOOR.SYS", atLine(30), [](Bbs& b) { b.dropFile->lineCount = 30; },
         "the run stops, and says why on standard error", false},
        {"short-drop-file", "DOOR.SYS", atLine(31), [](Bbs& b) { b.dropFile->lineCount = 31; },
         "(the short form of DOOR.SYS: kestrin needs lines 33 and 34, which only the long form has)", false},
        {"bare-lf", "DOOR.SYS", atLine(1), [](Bbs& b) { b.dropFile->lineEnd = "\n"; }},
        {"bare-lf", "master file", atLine(2), withMaster("one\r\ntwo\nthree\r\nfour\nfive\r\n")},
        {"lower-case-placeholder", "master file", atLine(1), withMaster("Date: @tcdate@\r\n"), "\"@tcdate@\""},
        {"misspelt-placeholder", "master file", atLine(1), withMaster("@TCDATE \r\n@PORT@\r\n")},
        {"repeated-placeholder", "master file", atLine(2), withMaster("@PROT@\r\n@PROT@ and @PROT@ again\r\n")},
        {"line-too-long", "master file", atLine(2), withMaster("short\r\n" + longLine + "@PACKER@\r\n"),
         "the run stops at this line: expanded line longer than 32767 characters", false},
        {"line-too-long", "master file", atLine(1), withMaster(std::string(kTextLimit, 'y') + "\r\n"),
         "the run stops at this line: line of 32767 characters or more", false},
        {"line-too-long", "master file", atLine(1001), withMaster(manyLines + std::string(kTextLimit + 5, 'z')), "",
         false},
        {"unknown-placeholder",
         "master file",
         atLine(1),
         withMaster("@PROTOCAL@ @PROT@\r\n"),
         "\"@PROTOCAL@\" is no placeholder, so it stays as written (the closest is @PROT@)",
         true,
         leaveTree,
         {},
         {},
         false,
         "@PROTOCAL@ "},
        {"unknown-placeholder",
         "master file",
         atLine(2),
         withMaster("\r\n@TC_DATE@\r\n"),
         "(the closest is @TCDATE@)",
         true,
         leaveTree,
         {},
         {},
         false,
         "@TC_DATE@"},
        {"unknown-placeholder",
         "master file",
         atLine(1),
         withMaster("@HANG@ @NODE42@\r\n"),
         "(the closest is @HANGUP@)",
         true,
         leaveTree,
         {},
         {"unknown-placeholder"},
         false,
         "@HANG@ @NODE42@"},
        {"not-a-plain-number",
         "DOOR.SYS",
         atLine(26),
         [](Bbs& b) { b.dropFile->userRecordNumber = "abc"; },
         "\"abc\" is not a plain decimal number (not only digits): kestrin takes it as user record 0",
         true,
         leaveTree,
         {},
         {},
         false,
         "|100  \r\n"},  // record 0's maxConf
        {"not-a-plain-number", "DOOR.SYS", atLine(26), [](Bbs& b) { b.dropFile->userRecordNumber = ""; },
         "(empty): kestrin takes it as user record 0"},
        {"not-a-plain-number",
         "DOOR.SYS",
         atLine(26),
         [](Bbs& b) { b.dropFile->userRecordNumber = "3.6"; },
         "(a fraction): kestrin takes it as user record 4",
         true,
         leaveTree,
         {},
         {"past-end-of-file"}},
        {"not-a-plain-number", "DOOR.SYS", atLine(24), [](Bbs& b) { b.dropFile->conferenceNumber = ""; },
         "kestrin takes it as conference 0"},
        {"not-a-plain-number", "DOOR.SYS", atLine(24), [](Bbs& b) { b.dropFile->conferenceNumber = "+1"; },
         "(a sign): kestrin takes it as conference 1"},
        {"not-a-plain-number",
         "DOOR.SYS",
         atLine(24),
         [](Bbs& b) { b.dropFile->conferenceNumber = "1 0"; },
         "(blanks inside): kestrin takes it as conference 10",
         true,
         leaveTree,
         {},
         {"past-end-of-file"}},
        {"text-after-ctrl-z",
         "master file",
         Place{2, 6},
         withMaster("kept\r\n\x1a"
                    "dropped\r\n"),
         "a Ctrl-Z ends the data here, after line 1: the run reads no further, so the 9 bytes after it",
         true,
         leaveTree,
         {},
         {},
         false,
         "kept\r\n",
         "dropped"},
        // Where TOMCAT.BBS cannot be created below \, the predicted stderr line carries the run's note.
        {"host-root",
         "TOMCAT.BBS",
         aboutAName,
         [](Bbs& b) { b.confDesc->conferences[1].dir = "\\NOWHERE\\"; },
         "no KESTRIN_DRIVE_ folder holds the current directory",
         false,
         leaveTree,
         {},
         {},
         true},
        // No KESTRIN_DRIVE_X; on Windows no drive X: (none in a fresh Wine prefix).
        {"unmapped-drive",
         "MAKEWILD.DAT",
         aboutAName,
         onDriveX,
         "\"X:\\GEN\\MAKEWILD.DAT\" leads to no file: drive X: is not mapped",
         false,
         leaveTree,
         {},
         {},
         false},
        // Mapped, to a folder that is not there.
        {"unmapped-drive", "MAKEWILD.DAT", aboutAName, onDriveX, "", false, leaveTree, driveXMissing, {}, true},
        // Found only without regard to case, and twice.
        {"ambiguous-name",
         "MAKEWILD.DAT",
         aboutAName,
         [](Bbs&) {},
         "",
         false,
         [](const fs::path& node) {
             // After the rename no file has the name in the case asked for, so the lookup has to
             // ignore case.
             fs::rename(node / "CFG/MAKEWILD.DAT", node / "CFG/makewild.dat");
             // The second spelling makes that lookup match twice. Neither is preferred, and the
             // run stops instead of picking one.
             fs::copy_file(node / "CFG/makewild.dat", node / "CFG/MakeWild.Dat");
         },
         {},
         {},
         true},
    };
    for (const auto& c : cases) {
        // notPosix gives a reason on hosts that are not POSIX and an empty string otherwise, so
        // these cases are passed over only where the host resolves such names itself.
        if (c.dosNames && !host::notPosix().empty()) continue;
        SCOPED_TRACE(std::string(c.kind) + " in " + c.file + (c.inMessage.empty() ? "" : ": " + c.inMessage));
        TempDir dir;
        Bbs bbs = sampleBbs();
        // The order is fixed: alter the description, write it out, adjust the files, then inspect
        // and run. Each case begins with a fresh sample and a directory of its own, so none sees
        // the changes of another.
        c.change(bbs);
        fixtures::writeBbs(dir.path(), bbs);
        c.after(dir.path());
        const Inspection inspection = inspectThenRun(dir.path(), dir.path(), {bbs.masterName}, c.environment);
        std::multiset<std::string> kinds = c.alsoWarned;
        kinds.insert(c.kind);
        // Asserted, because the search below dereferences its result without a test and relies on
        // at least one warning of this kind being there.
        ASSERT_EQ(warningKinds(inspection.doc), kinds) << inspection.doc["warnings"].dump();
        // The first warning of the kind is the one checked. For "@HANG@ @NODE42@" that is the one
        // about @HANG@, because warnings keep the order of the text.
        const Json& w = *std::find_if(inspection.doc["warnings"].begin(), inspection.doc["warnings"].end(),
                                      [&](const Json& each) { return each["kind"] == c.kind; });
        EXPECT_EQ(w["file"], c.file);
        // A null becomes an empty optional, so a line reported where none is expected fails just
        // as a wrong one does.
        EXPECT_EQ(w["line"].is_null() ? std::nullopt : std::optional(w["line"].get<std::size_t>()), c.place.line);
        EXPECT_EQ(w["offset"].is_null() ? std::nullopt : std::optional(w["offset"].get<std::int64_t>()),
                  c.place.offset);
        EXPECT_NE(bytesOf(w["message"]).find(c.inMessage), std::string::npos) << w["message"];
        EXPECT_EQ(inspection.kestrin.exitCode, c.runEndsNormally ? 0 : 1) << inspection.text.out;
        // The kind is a plain character pointer, so one side is made a std::string to compare the
        // text and not the addresses. Cases with no message text are left out because there is no
        // reason to cut from them.
        if (c.kind == std::string("line-too-long") && !c.inMessage.empty()) {
            // The run's own words.
            const std::string reason = c.inMessage.substr(c.inMessage.find(": ") + 2);
            EXPECT_NE(inspection.kestrin.err.find(reason), std::string::npos) << inspection.kestrin.err;
        }
        if (!c.inOutput.empty() || !c.notInOutput.empty()) {
            // The file is the one kestrin wrote during inspectThenRun, found through the path the
            // document predicted. An empty inOutput matches at once, so a case may give just the
            // text that must be absent.
            const std::string written = slurp(bytesOf(inspection.doc["run"]["output"]["host_path"])).value_or("");
            EXPECT_NE(written.find(c.inOutput), std::string::npos) << written;
            if (!c.notInOutput.empty()) {
                EXPECT_EQ(written.find(c.notInOutput), std::string::npos) << written;
            }
        }
    }
}

// A DOOR.SYS line too long to read stops the run with its own diagnostic;
// the lines it keeps from being read are no short file and no bare LF.
TEST(InspectE2e, ADropFileLineTooLongToReadIsOnlyTheStop) {
    // Both line ends are tried because the bare LF check looks at the same lines the long one cuts
    // short.
    for (const char* lineEnd : {"\r\n", "\n"}) {
        SCOPED_TRACE(lineEnd[0] == '\n' ? "LF ends" : "CR LF ends");
        TempDir dir;
        Bbs bbs = sampleBbs();
        bbs.dropFile->userName = std::string(kTextLimit + 100, 'N');
        bbs.dropFile->lineEnd = lineEnd;
        const Inspection inspection = inspectBbs(dir, bbs);
        const Json& run = inspection.doc["run"];
        // With LF ends, the lines before the long one already earn the single bare-lf warning.
        // With CR LF nothing at all may be reported, and in neither case a short-drop-file, though
        // the run never gets to the lines it needs.
        EXPECT_EQ(warningKinds(inspection.doc),
                  lineEnd[0] == '\n' ? std::multiset<std::string>{"bare-lf"} : std::multiset<std::string>{});
        EXPECT_EQ(run["result"], "stop");
        EXPECT_EQ(run["stopped_at"], "DOOR.SYS");
        EXPECT_EQ(run["stderr"], "kestrin: DOOR.SYS \"DOOR.SYS\": line of 32767 characters or more");
    }
}

// Several lines with the same trouble in the master give one warning, placed at the first of them.
// The others are listed at the end of its message and, in full, in the JSON document.
TEST(InspectE2e, AMasterWarningListsItsOtherLines) {
    struct Case {
        std::vector<std::string> master;
        std::string also;
        std::vector<std::size_t> alsoOnLines;
    };
    // In the long case the lines are 3, 4, 5, 6, 8 and 10: the message shortens the unbroken
    // stretch to "3 to 6" and joins the last with "and", while the document lists all six. The
    // first case ends with a line that must not be listed, @MAXCONF@, which is spelt correctly.
    const std::vector<Case> cases = {
        {{"@TCDAET@", "fine", "@PACKR@", "@MAXCONF@"}, " (also on line 3)", {3}},
        {{"@TCDAET@", "fine", "@PACKR@", "@PACKR@", "@PACKR@", "@PACKR@", "fine", "@PACKR@", "fine", "@PACKR@"},
         " (also on lines 3 to 6, 8 and 10)",
         {3, 4, 5, 6, 8, 10}},
        {{"@TCDAET@", "@PACKR@", "fine", "@PACKR@"}, " (also on lines 2 and 4)", {2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.also);
        TempDir dir;
        Bbs bbs = sampleBbs();
        bbs.master = dosLines(c.master);
        const Inspection inspection = inspectBbs(dir, bbs);
        ASSERT_EQ(inspection.doc["warnings"].size(), 1u);
        const Json& warning = inspection.doc["warnings"][0];
        // The message describes the first misspelling alone. The later @PACKR@ lines are a
        // different word but the same kind of warning, so only their line numbers are added.
        EXPECT_EQ(bytesOf(warning["message"]),
                  "\"@TCDAET@\" looks like @TCDATE@ but is not one, so it stays as written" + c.also);
        EXPECT_EQ(warning["line"], 1);
        EXPECT_EQ(warning["also_on_lines"].get<std::vector<std::size_t>>(), c.alsoOnLines);
    }
}

// Warnings come in the order of the files the run reads, and by line within one.
TEST(InspectE2e, WarningsInTheOrderTheRunReads) {
    TempDir dir;
    Bbs bbs = sampleBbs();
    // "2.0" is warned about yet still means record 2, so the altered packer key just below is in
    // the record the run reads, and both warnings appear.
    bbs.dropFile->userRecordNumber = "2.0";
    bbs.allUsers->records[2].packerKey = 'Q';
    bbs.master = dosLines({"fine", "@PROT@ @PROT@", "@tcdate@", "@PORT@", "a\nb", "@DATE@"});
    const Inspection inspection = inspectBbs(dir, bbs);
    std::vector<std::pair<std::string, std::string>> order;
    for (const auto& w : inspection.doc["warnings"]) order.emplace_back(w["file"], w["kind"]);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"DOOR.SYS", "not-a-plain-number"},      {"ALLUSERS.DAT", "unknown-packer-key"},
        {"master file", "repeated-placeholder"}, {"master file", "lower-case-placeholder"},
        {"master file", "misspelt-placeholder"}, {"master file", "bare-lf"},
        {"master file", "unknown-placeholder"},
    };
    EXPECT_EQ(order, expected);
}

// The master name comes from the inspector's own command line as kestrin
// takes its tail: on POSIX the arguments joined with single blanks, on
// Windows the command line as written after the options, blanks and all.
TEST(InspectE2e, TheMasterNameAsKestrinTakesIt) {
    TempDir dir;
    fixtures::writeBbs(dir.path(), sampleBbs());
    // The two directories differ only in the number of blanks, and each master begins with words
    // of its own, so the output shows which one was read.
    dir.write("MY BBS/MASTER.TXT", "one blank @PROT@\r\n");
    dir.write("MY  BBS/MASTER.TXT", "two blanks @PROT@\r\n");
    const bool windows = !host::notPosix().empty();
    struct Case {
        Words words;  // kestrin's arguments
        std::string master;
        std::string written;  // which master it is
    };
    // One argument with two blanks inside must keep both, while two arguments are joined by one
    // blank. The JSON document is asked for the name it arrived at, and kestrin's output confirms
    // which file that was.
    const std::vector<Case> cases = {
        {{"MY  BBS\\MASTER.TXT"}, "MY  BBS\\MASTER.TXT", "two blanks"},
        {{"MY", "BBS\\MASTER.TXT"}, "MY BBS\\MASTER.TXT", "one blank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.master);
        Words json = {"--json"};
        json.insert(json.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(Json::parse(runInspect(dir.path(), json).out)["master"], c.master);
        const RunResult kestrin = runKestrin(dir.path(), c.words);
        ASSERT_EQ(kestrin.exitCode, 0) << kestrin.err;
        // The written text must begin with the words of the expected master, so a run that read
        // the other directory fails here.
        EXPECT_EQ(slurp(dir.path() / "CONF1/TOMCAT.BBS").value_or("").rfind(c.written, 0), 0u);
        // POSIX: --preview takes one argument, the name itself.
        Words preview = {"--preview"};
        // Windows takes the name from the command line as written, so the words are passed as they
        // were to kestrin. Elsewhere a second word would be one argument too many for --preview,
        // as the usage test shows.
        if (windows) {
            preview.insert(preview.end(), c.words.begin(), c.words.end());
        } else {
            preview.push_back(c.master);
        }
        const RunResult previewed = runInspect(dir.path(), preview);
        EXPECT_EQ(previewed.exitCode, 0) << previewed.err;
        EXPECT_EQ(previewed.out, slurp(dir.path() / "CONF1/TOMCAT.BBS").value_or(""));
    }
}

// A command tail that kestrin answers itself opens no file; the report shows
// what kestrin prints, and there is nothing to preview.
TEST(InspectE2e, TailsKestrinAnswersItself) {
    TempDir dir;
    fixtures::writeBbs(dir.path(), sampleBbs());
    for (const std::string tail : {"--help", "/?", "--VERSION"}) {
        SCOPED_TRACE(tail);
        // The "--" ends the inspector's own options. Without it "--help" would print the
        // inspector's help rather than be examined as something meant for kestrin.
        const RunResult text = runInspect(dir.path(), {"--", tail});
        const Json doc = Json::parse(runInspect(dir.path(), {"--json", "--", tail}).out);
        const RunResult kestrin = runKestrin(dir.path(), {tail});
        EXPECT_EQ(text.exitCode, 0);
        EXPECT_EQ(doc["files"].size(), 0u);
        // The upper-case spelling is there on purpose: kestrin takes these words without regard to
        // case, and the inspection has to do the same.
        EXPECT_EQ(doc["answered"], tail == "--VERSION" ? "version" : "help");
        expectIn(text.out, "Files: none; kestrin answers this command line by printing its " +
                               std::string(tail == "--VERSION" ? "version" : "usage") + ", and opens no file\n");
        expectSameFacts(doc, text.out);
        std::string console;
        for (const auto& line : doc["run"]["stdout"]) console += bytesOf(line) + "\r\n";
        EXPECT_EQ(console, kestrin.out);
        EXPECT_EQ(kestrin.exitCode, 0);

        // No "--" is needed here, because the word after --preview is that option's argument even
        // when it looks like an option. The exit code is 1, although kestrin itself ends with 0,
        // since there is no output to show.
        const RunResult preview = runInspect(dir.path(), {"--preview", tail});
        EXPECT_EQ(preview.exitCode, 1);
        EXPECT_EQ(preview.out, "");
        EXPECT_NE(preview.err.find("kestrin-inspect: nothing to preview: kestrin answers"), std::string::npos)
            << preview.err;
    }
}

// TOMCAT.BBS as a symbolic link is shown where the run writes it, the link
// itself, which the run replaces without touching its target.
TEST(InspectE2e, ATomcatBbsLinkIsShownAsTheLink) {
    TempDir dir;
    if (const std::string why = host::noSymbolicLinks(dir.path()); !why.empty()) GTEST_SKIP() << why;
    fixtures::writeBbs(dir.path(), sampleBbs());
    // The target is relative to CONF1, where the link is, and is one of the run's own input files.
    // Writing through the link would destroy it, so its bytes are kept first and compared at the
    // end.
    fs::create_symlink("../CFG/CONFDESC.DAT", dir.path() / "CONF1/TOMCAT.BBS");
    const auto confDesc = slurp(dir.path() / "CFG/CONFDESC.DAT");
    const Inspection inspection = inspectThenRun(dir.path(), dir.path(), {"MASTER.TXT"});
    EXPECT_EQ(inspection.kestrin.exitCode, 0);
    const Json& files = inspection.doc["files"];
    const auto output =
        std::find_if(files.begin(), files.end(), [](const Json& f) { return f["file"] == "TOMCAT.BBS"; });
    ASSERT_NE(output, files.end());
    // Only the directory is canonicalised. Doing it to the whole path would follow the link and
    // give CONFDESC.DAT, not the link itself.
    const std::string link = (fs::canonical(dir.path()) / "CONF1/TOMCAT.BBS").string();
    EXPECT_EQ(bytesOf((*output)["host_path"]), link);
    EXPECT_EQ((*output)["link_target"], "../CFG/CONFDESC.DAT");
    EXPECT_EQ((*output)["written_in_place"], false);
    expectIn(inspection.text.out,
             " -> " + link + " (a symbolic link to \"../CFG/CONFDESC.DAT\", which is replaced, not written)");
    EXPECT_EQ(slurp(dir.path() / "CFG/CONFDESC.DAT"), confDesc);
    // The run put a regular file in place of the link, which also shows that the "replaced, not
    // written" in the report was true.
    EXPECT_FALSE(fs::is_symlink(dir.path() / "CONF1/TOMCAT.BBS"));
}

// Where TOMCAT.BBS may be written but not replaced, the node user's run
// writes it in place, and the inspection, as that user, says so.
TEST(InspectE2e, ATomcatBbsThatCannotBeReplacedIsShownWrittenInPlace) {
    if (const auto why = host::notPosix(); !why.empty()) GTEST_SKIP() << why;
    const std::string setpriv = "/usr/bin/setpriv";
    if (!fs::exists(setpriv)) GTEST_SKIP() << "no " << setpriv;
    // Root is needed to hand files to other owners and to switch users. It also could not serve as
    // the test user, because directory permissions do not hold it back.
    if (runProgram("/usr/bin/id", fs::current_path(), {"-u"}).out != "0\n")
        GTEST_SKIP() << "acting as a second user needs root";
    struct Case {
        const char* what;
        const char* setup;  // run in the tree as root
    };
    // In both cases the node user, 65534, may write the file but not replace it. In the sticky
    // directory it writes through the file's group, while only an owner may remove or rename the
    // entry. In the other it owns the file but has no write permission on the directory.
    const Case cases[] = {
        {"a sticky directory, another user's file",
         "chown 4321:65534 CONF1/TOMCAT.BBS && chmod 664 CONF1/TOMCAT.BBS && chmod 1777 CONF1"},
        {"a directory the node user may not write", "chown 65534:65534 CONF1/TOMCAT.BBS && chmod 755 CONF1"},
    };
    const std::string previous = "the previous caller's header\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Bbs bbs = sampleBbs();
        fixtures::writeBbs(dir.path(), bbs);
        dir.write("CONF1/TOMCAT.BBS", previous);
        const fs::path output = dir.path() / "CONF1/TOMCAT.BBS";
        // The tree was made by root, so its top directory is opened first to let the second user
        // in.
        ASSERT_EQ(runProgram("/bin/sh", dir.path(), {"-c", std::string("chmod 755 . && ") + c.setup}).exitCode, 0);
        // Replacing a file by renaming another over it gives the name a new inode number, while
        // writing in place keeps the old one. Contents alone could not tell the two apart.
        auto inode = [&] { return runProgram("/usr/bin/stat", dir.path(), {"-c", "%i", "CONF1/TOMCAT.BBS"}).out; };
        const std::string before = inode();
        auto asNode = [&](const char* program, const Words& arguments) {
            // The extra groups inherited from root are cleared, so that no membership other than
            // group 65534 decides what this user may do.
            Words words = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program};
            words.insert(words.end(), arguments.begin(), arguments.end());
            return runProgram(setpriv, dir.path(), words);
        };
        const RunResult text = asNode(KESTRIN_INSPECT_BINARY, {bbs.masterName});
        const RunResult json = asNode(KESTRIN_INSPECT_BINARY, {"--json", bbs.masterName});
        // Checked between the inspections and the run, since kestrin then overwrites the file and
        // the old text is gone.
        EXPECT_EQ(slurp(output), previous) << "kestrin-inspect writes nothing";
        const RunResult kestrin = asNode(KESTRIN_BINARY, {bbs.masterName});

        EXPECT_EQ(kestrin.exitCode, 0) << kestrin.err;
        EXPECT_EQ(slurp(output), kSampleOutput);
        EXPECT_EQ(inode(), before) << "the same file, written in place";
        EXPECT_EQ(text.exitCode, kestrin.exitCode) << text.out;
        EXPECT_EQ(json.exitCode, kestrin.exitCode);
        const Json doc = Json::parse(json.out);
        expectSameFacts(doc, text.out);
        const Json& files = doc["files"];
        const auto entry =
            std::find_if(files.begin(), files.end(), [](const Json& f) { return f["file"] == "TOMCAT.BBS"; });
        ASSERT_NE(entry, files.end());
        EXPECT_EQ((*entry)["written_in_place"], true);
        expectIn(text.out, " -> " + inspect::escaped(bytesOf((*entry)["host_path"])) +
                               ", would be written in place: its directory does not let this user replace it, so a "
                               "reader may see it part-written (nothing is written here)");
        fs::permissions(dir.path() / "CONF1", fs::perms(0755));
    }
}

// Standard output that is a file the run reads would feed the inspection
// its own output: refused before anything is printed.
TEST(InspectE2e, RefusesToPrintIntoAFileItReads) {
    KESTRIN_SKIP_UNLESS_POSIX("the redirections are made by /bin/sh");
    struct Case {
        std::string command;
        std::string file;     // as the run names it
        std::string changed;  // the file the shell writes to
    };
    // All of them append. With a plain > the shell would empty the file before the inspector
    // started, and the tree would change whatever the inspector did. Opening for append without
    // writing leaves both bytes and time as they were.
    const std::vector<Case> cases = {
        {"--preview MASTER.TXT >> MASTER.TXT", "MASTER.TXT", "MASTER.TXT"},
        {"MASTER.TXT >> MASTER.TXT", "MASTER.TXT", "MASTER.TXT"},
        {"--json >> DOOR.SYS", "DOOR.SYS", "DOOR.SYS"},
        {"MASTER.TXT >> CFG/TOMCAT.CFG", "CFG/TOMCAT.CFG", "CFG/TOMCAT.CFG"},
        // Through a link: the same file by another name.
        {"--preview MASTER.TXT >> elsewhere", "MASTER.TXT", "MASTER.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TempDir dir;
        fixtures::writeBbs(dir.path(), sampleBbs());
        // The link is made before the snapshot, so it is part of the tree in both. It shows that
        // the check goes by the file itself and not by its name.
        fs::create_symlink("MASTER.TXT", dir.path() / "elsewhere");
        const auto before = snapshot(dir.path());
        // The word after the script becomes $0, so the program's path needs no quoting inside the
        // command. exec puts the inspector in the shell's place, and the exit code is its own.
        const RunResult result =
            runProgram("/bin/sh", dir.path(), {"-c", std::string("exec \"$0\" ") + c.command, KESTRIN_INSPECT_BINARY});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
                  "kestrin-inspect: standard output is \"" + c.file + "\", a file kestrin reads: nothing is printed\n");
        EXPECT_EQ(snapshot(dir.path()), before) << c.changed << " changed";
    }
}

TEST(InspectE2e, WhereTheRunWouldStop) {
    struct Case {
        const char* name;
        std::function<void(Bbs&)> change;
        const char* stoppedAt;
    };
    // The cases follow the order in which the run needs its files, and the name expected is that
    // of the file being dealt with at the stop. A conference number out of range stops at
    // DOOR.SYS, where it is read, but a negative user record number only at ALLUSERS.DAT, where it
    // would be used.
    const std::vector<Case> cases = {
        {"no DOOR.SYS", [](Bbs& b) { b.dropFile.reset(); }, "DOOR.SYS"},
        {"a conference number out of range", [](Bbs& b) { b.dropFile->conferenceNumber = "40000"; }, "DOOR.SYS"},
        {"no MAKEWILD.DAT", [](Bbs& b) { b.makewild.reset(); }, "MAKEWILD.DAT"},
        {"no CONFDESC.DAT", [](Bbs& b) { b.confDesc.reset(); }, "CONFDESC.DAT"},
        {"TOMCAT.CFG in neither place", [](Bbs& b) { b.doorConfigInConfigDir.reset(); }, "TOMCAT.CFG"},
        {"no ALLUSERS.DAT", [](Bbs& b) { b.allUsers.reset(); }, "ALLUSERS.DAT"},
        {"a negative user record number", [](Bbs& b) { b.dropFile->userRecordNumber = "-1"; }, "ALLUSERS.DAT"},
        {"no conference directory", [](Bbs& b) { b.makeConferenceDirs = false; }, "TOMCAT.BBS"},
        {"no master file", [](Bbs& b) { b.master.reset(); }, "master file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Bbs bbs = sampleBbs();
        c.change(bbs);
        // inspectThenRun already compares the prediction with kestrin's real exit code and
        // messages, so what is left to check here is which file is named.
        const Inspection inspection = inspectBbs(dir, bbs);
        EXPECT_EQ(inspection.doc["run"]["result"], "stop");
        EXPECT_EQ(inspection.doc["run"]["stopped_at"], c.stoppedAt);
        EXPECT_EQ(inspection.text.exitCode, 1);
    }
}

TEST(InspectE2e, TheLocalTomcatCfgWins) {
    TempDir dir;
    Bbs bbs = sampleBbs();
    // The sample's TOMCAT.CFG in the configuration directory stays where it is. Both files have an
    // entry for key Z, and the different name, "Zip here", shows which one was used.
    bbs.doorConfigHere = fixtures::DoorConfig{{}, {{"Z", "Zip here", "zip"}}, "\r\n"};
    const Inspection inspection = inspectBbs(dir, bbs);
    const Json& files = inspection.doc["files"];
    ASSERT_GE(files.size(), 4u);
    EXPECT_EQ(files[3]["name"], "TOMCAT.CFG");
    EXPECT_EQ(files[3]["used"], true);
    // The next entry is already the file read after the configuration, so once the local
    // TOMCAT.CFG is found the configuration directory is not tried.
    EXPECT_EQ(files[4]["file"], "ALLUSERS.DAT");
    EXPECT_EQ(inspection.doc["fields"][3]["text"], "Zip here                      ");
}

TEST(InspectE2e, UsageHelpAndVersion) {
    TempDir dir;
    struct Case {
        Words arguments;
        int exitCode;
        bool stderrLine;
    };
    // A wrong command line gives exit code 2, apart from the 1 that stands for a run that would
    // stop. A name of blanks alone counts as missing, and in "--preview=A B" the option already
    // has its name, so B is one word too many.
    const std::vector<Case> cases = {
        {{"--help"}, 0, false},
        {{"--version"}, 0, false},
        {{"--frobnicate"}, 2, true},
        {{"--preview"}, 2, true},
        {{"--preview", "  "}, 2, true},
        {{"--json", "--preview", "MASTER.TXT"}, 2, true},
        {{"--preview=A", "B"}, 2, true},
        // GNU abbreviations; an argument to an option that takes none.
        {{"--vers"}, 0, false},
        {{"--he"}, 0, false},
        {{"--help=yes"}, 2, true},
        {{"-x"}, 2, true},
        {{"/?"}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const RunResult result = runInspect(dir.path(), c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // An empty result means the text is a well-formed diagnostic with the inspector's prefix.
        // This is expected exactly for the wrong command lines; for the others standard error must
        // be empty, which the next check states outright.
        EXPECT_EQ(diagnosticProblem(result.err, {"kestrin-inspect: "}).empty(), c.stderrLine) << result.err;
        if (!c.stderrLine) {
            EXPECT_EQ(result.err, "");
        }
        if (c.exitCode == 0) {
            EXPECT_FALSE(result.out.empty());
        }
    }
    EXPECT_EQ(runInspect(dir.path(), {"/?"}).out, runInspect(dir.path(), {"--help"}).out);
    // Run in an empty directory, none of these command lines may leave a file behind, the wrong
    // ones included.
    EXPECT_EQ(dir.files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrin::testing
