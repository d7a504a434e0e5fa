// kestrin-inspect --view and --html on a table of small masters: --view's
// bytes exactly, and --html's page as headless Chromium renders it (its
// text, and the colours of chosen cells).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/bbs_run.hpp"
#include "support/host.hpp"

namespace kestrin::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// One character of the rendered page, its colours as the browser computed
// them; an empty colour is not checked (a blinking cell's changes).
struct Cell {
    // Both count from 0, and columns count characters, not bytes. The character is a string
    // because one such as "░" takes three bytes in UTF-8.
    std::size_t row, column;
    std::string character, colour, background;
    bool blinks = false;
};

// One master feeds both tests: `view` is compared with the output of --view, `lines` and `cells`
// with the rendered page. The cells are samples, while the text is compared whole.
struct Case {
    const char* name;
    std::string master;              // as the sysop's editor saved it: code page 437, CR LF
    std::string view;                // what --view writes, in UTF-8
    std::vector<std::string> lines;  // the page's text
    std::vector<Cell> cells;
};

// The colours of text with no escape sequence; reverse video swaps the two. They are compared as
// strings with what the page reports, so the spaces after the commas count.
const std::string kGrey = "rgb(170, 170, 170)";
const std::string kBlack = "rgb(0, 0, 0)";

// The text is appended whole each time, so a character of several bytes such as "─" stays intact.
// Zero or fewer times gives an empty string.
std::string repeat(std::string_view text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// The sample caller's values: @PACKER@ "Zip archiver" in 30 columns,
// @PROT@ "Zmodem" in 12.
const std::vector<Case>& cases() {
    // Built on the first call, which comes from a running test, so kGrey and kBlack are already
    // initialised. The table then lives until the program ends, and references into it stay valid.
    static const std::vector<Case> table = [] {
        std::vector<Case> t;
        // "Zip archiver" has 12 characters and gets 18 blanks to fill 30 columns, which puts the
        // bar in column 8 + 30 = 38. "Zmodem" likewise gets 6 blanks to reach 12.
        t.push_back({"plain text",
                     "Packer: @PACKER@|\r\nProtocol: @PROT@|\r\n",
                     "Packer: Zip archiver                  |\r\nProtocol: Zmodem      |\r\n",
                     {"Packer: Zip archiver                  |", "Protocol: Zmodem      |"},
                     {{0, 8, "Z", kGrey, kBlack}}});
        // One byte of the master is one cell of the page, whatever its length in UTF-8. The "é" is
        // in column 10, after six box characters, a blank and "caf", although 22 bytes come before
        // it in the converted line.
        t.push_back(
            {"code page 437 box drawing and letters",
             "\xC9\xCD\xCD\xCD\xCD\xBB caf\x82 \xAB\xE1\r\n\xBA\xB0\xB1\xB2\xDB\xBA\r\n\xC8\xCD\xCD\xCD\xCD\xBC\r\n",
             "╔════╗ café ½ß\r\n║░▒▓█║\r\n╚════╝\r\n",
             {"╔════╗ café ½ß", "║░▒▓█║", "╚════╝"},
             {{1, 1, "░", kGrey, kBlack}, {0, 10, "é", kGrey, kBlack}}});
        // The escapes pass through --view unchanged. On the page, bold brightens the yellow, and
        // the blink sequence replaces the red without a reset between them. "red" fills columns 7
        // to 9, so "blink" starts at 10, and "rev" at 16 has grey and black exchanged.
        t.push_back({"colours: bright on blue, red, blinking green, reverse, bold white",
                     "\x1b[1;33;44mYELLOW\x1b[0m \x1b[31mred\x1b[5;32mblink\x1b[0m \x1b[7mrev\x1b[0m "
                     "\x1b[1mwhite\x1b[0m\r\n",
                     "\x1b[1;33;44mYELLOW\x1b[0m \x1b[31mred\x1b[5;32mblink\x1b[0m \x1b[7mrev\x1b[0m "
                     "\x1b[1mwhite\x1b[0m\r\n",
                     {"YELLOW redblink rev white"},
                     {{0, 0, "Y", "rgb(255, 255, 85)", "rgb(0, 0, 170)"},
                      {0, 6, " ", kGrey, kBlack},
                      {0, 7, "r", "rgb(170, 0, 0)", kBlack},
                      {0, 10, "b", "", kBlack, true},
                      {0, 16, "r", kBlack, kGrey},
                      {0, 20, "w", "rgb(255, 255, 255)", kBlack}}});
        // Cleared after its first line (a clear homes the cursor on a
        // bulletin's terminal, where a VT100 leaves it), then drawn by
        // positions.
        t.push_back({"a cursor-positioned block",
                     "gone\r\n\x1b[2JTop\x1b[3;20H\xDA" + repeat("\xC4", 12) +
                         "\xBF\x1b[4;20H\xB3\x1b[1;32m@PROT@\x1b[0m\xB3"
                         "\x1b[5;20H\xC0" +
                         repeat("\xC4", 12) + "\xD9\x1b[2;1Hbelow\r\n",
                     "gone\r\n\x1b[2JTop\x1b[3;20H┌" + repeat("─", 12) +
                         "┐\x1b[4;20H│\x1b[1;32mZmodem      \x1b[0m│"
                         "\x1b[5;20H└" +
                         repeat("─", 12) + "┘\x1b[2;1Hbelow\r\n",
                     {"Top", "below", std::string(19, ' ') + "┌" + repeat("─", 12) + "┐",
                      std::string(19, ' ') + "│Zmodem      │", std::string(19, ' ') + "└" + repeat("─", 12) + "┘"},
                     {{3, 20, "Z", "rgb(85, 255, 85)", kBlack}, {3, 19, "│", kGrey, kBlack}}});
        // 60 + 30 + 1 columns: the packer's last blanks and the "!" wrap (blanks
        // on black at a row's end show as nothing).
        t.push_back({"a line the 30-column packer pushes past column 80",
                     "\x1b[36m" + std::string(60, '-') + "@PACKER@!\r\nnext\r\n",
                     "\x1b[36m" + std::string(60, '-') + "Zip archiver                  !\r\nnext\r\n",
                     {std::string(60, '-') + "Zip archiver", std::string(10, ' ') + "!", "next"},
                     {{0, 71, "r", "rgb(0, 170, 170)", kBlack}, {1, 10, "!", "rgb(0, 170, 170)", kBlack}}});
        // What a DOS screen shows for them; tab and the line ends act.
        t.push_back({"control bytes and escapes that start no sequence",
                     "\x01\x03\x10 \x7f tab\tstop \x1b]0;x\x07 \x1b"
                     "c\r\n",
                     "☺♥► ⌂ tab\tstop ←]0;x• ←c\r\n",
                     {"☺♥► ⌂ tab       stop ←]0;x• ←c"},
                     {{0, 16, "s", kGrey, kBlack}}});
        std::string lines, page;
        std::vector<std::string> pageLines;
        for (int i = 1; i <= 30; ++i) {
            lines += "line " + std::to_string(i) + "\r\n";
            pageLines.push_back("line " + std::to_string(i));
        }
        t.push_back({"more lines than the screen has: the first ones scroll by",
                     lines,
                     lines,
                     pageLines,
                     {{29, 5, "3", kGrey, kBlack}}});
        return t;
    }();
    return table;
}

RunResult runInspect(const fs::path& directory, const std::vector<std::string>& arguments) {
    return runProgram(KESTRIN_INSPECT_BINARY, directory, arguments);
}

// Each case's BBS, in a directory of its own below `root`.
fs::path writeCase(const fs::path& root, std::size_t i) {
    // The index keeps the directories apart under one root, and the HTML test uses it again to
    // name the pages.
    const fs::path dir = root / std::to_string(i);
    fs::create_directories(dir);
    fixtures::Bbs bbs = sampleBbs();
    bbs.master = cases()[i].master;
    fixtures::writeBbs(dir, bbs);
    return dir;
}

TEST(ViewE2e, ViewWritesTheConvertedBytes) {
    TempDir root;
    for (std::size_t i = 0; i < cases().size(); ++i) {
        const Case& c = cases()[i];
        SCOPED_TRACE(c.name);
        const fs::path dir = writeCase(root.path(), i);
        // writeCase() replaces only the master's contents, so the sample's file name still holds
        // for every case.
        const RunResult view = runInspect(dir, {"--view", sampleBbs().masterName});
        EXPECT_EQ(view.exitCode, 0);
        EXPECT_EQ(view.err, "");
        if (host::notPosix().empty()) {
            EXPECT_EQ(view.out, c.view);
        } else {
            // The console converts there: a pipe gets the bytes as they are.
            EXPECT_EQ(view.out, runInspect(dir, {"--preview", sampleBbs().masterName}).out);
        }
    }
}

TEST(ViewE2e, AStoppingRunShowsNothing) {
    TempDir dir;
    fixtures::Bbs bbs = sampleBbs();
    bbs.dropFile->lineCount = 30;  // too short: the run stops
    fixtures::writeBbs(dir.path(), bbs);
    // Both options must fail alike: exit code 1, the cause on standard error, and not even the
    // start of a page on standard output.
    for (const char* option : {"--view", "--html"}) {
        SCOPED_TRACE(option);
        // The conversion to std::string makes this compare the text; two char pointers would be
        // compared by address. A build without --html still checks --view.
        if (std::string(option) == "--html" && !KESTRIN_INSPECT_HTML) continue;
        const RunResult shown = runInspect(dir.path(), {option, bbs.masterName});
        EXPECT_EQ(shown.exitCode, 1);
        EXPECT_EQ(shown.out, "");
        EXPECT_EQ(diagnosticProblem(shown.err, {"kestrin-inspect: nothing to preview", "DOOR.SYS"}), "");
    }
}

// Searches the PATH entries in order, and the first hit wins. An unset PATH is treated as an empty
// one, and an empty result means not found.
std::string onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path == nullptr ? "" : path;
    // With "/bin::/usr/bin" the entries start at 0, 5 and 6, and the one at 5 is empty and passed
    // over. The `<=` lets start equal the size, after a trailing colon or for an empty PATH; that
    // entry is empty too, and the next step ends the loop.
    for (std::size_t start = 0; start <= dirs.size();) {
        // find() gives npos when no colon is left, and min() turns that into the end of the
        // string, so the last entry is cut like the others.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
        if (end > start && fs::exists(candidate)) return candidate.string();
        start = end + 1;
    }
    return {};
}

TEST(ViewE2e, HtmlInHeadlessChromium) {
    KESTRIN_SKIP_UNLESS_POSIX("Chromium is started from Python on the Linux side");
    if (std::getenv("KESTRIN_UNDER_VALGRIND") != nullptr) GTEST_SKIP() << "under valgrind: Chromium would be traced";
    // CI sets KESTRIN_CHROMIUM_REQUIRED: there a missing piece fails the test.
    const bool required = std::getenv("KESTRIN_CHROMIUM_REQUIRED") != nullptr;
    // FAIL and GTEST_SKIP both return from the test, so the skip is reached only where the piece
    // is not required.
    if (!KESTRIN_INSPECT_HTML) {
        if (required) FAIL() << "--html is not in this build (libvterm was not found)";
        GTEST_SKIP() << "--html is not in this build (libvterm was not found)";
    }
    const std::string chromium = onPath("chromium");
    const std::string python = onPath("python3");
    if (chromium.empty() || python.empty()) {
        // With both missing, only chromium is named.
        const std::string missing = chromium.empty() ? "chromium" : "python3";
        if (required) FAIL() << "no " << missing << " on PATH";
        GTEST_SKIP() << "no " << missing << " on PATH (apt-get install chromium python3)";
    }
    TempDir root;
    // The script gets the browser first and then one page per case, in table order. All pages are
    // rendered by a single run of it after the loop.
    std::vector<std::string> arguments = {KESTRIN_SOURCE_DIR "/tests/inspect/render_pages.py", chromium};
    for (std::size_t i = 0; i < cases().size(); ++i) {
        SCOPED_TRACE(cases()[i].name);
        const fs::path dir = writeCase(root.path(), i);
        const RunResult html = runInspect(dir, {"--html", sampleBbs().masterName});
        // A failed run leaves no page worth rendering, so the test ends here and shows what the
        // program said.
        ASSERT_EQ(html.exitCode, 0) << html.err;
        EXPECT_EQ(html.err, "");
        // None of the masters contains either string, so a match could only come from the page's
        // own markup: a script, or something loaded from elsewhere.
        EXPECT_EQ(html.out.find("<script"), std::string::npos);
        EXPECT_EQ(html.out.find("src="), std::string::npos);
        const fs::path page = root.path() / ("page" + std::to_string(i) + ".html");
        // The stream is a temporary, closed at the end of this statement, so the page is complete
        // on disk before the script reads it.
        std::ofstream(page, std::ios::binary) << html.out;
        arguments.push_back(page.string());
    }
    const RunResult rendered = runProgram(python, root.path(), arguments);
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    const Json pages = Json::parse(rendered.out);
    // The results are matched to the cases by index alone, so a differing count has to stop the
    // test before the loop reads them.
    ASSERT_EQ(pages.size(), cases().size());
    for (std::size_t i = 0; i < cases().size(); ++i) {
        const Case& c = cases()[i];
        SCOPED_TRACE(c.name);
        std::string text;
        // Every line ends in a newline, the last one too, and blanks count: a row with blanks left
        // at its end would not match.
        for (const std::string& line : c.lines) text += line + "\n";
        EXPECT_EQ(pages[i]["text"].get<std::string>(), text);
        const Json& rows = pages[i]["cells"];
        for (const Cell& cell : c.cells) {
            SCOPED_TRACE("row " + std::to_string(cell.row) + ", column " + std::to_string(cell.column));
            // operator[] on a const Json does not check its range, so row and column must both be
            // known to exist before the cell is read.
            ASSERT_LT(cell.row, rows.size());
            ASSERT_LT(cell.column, rows[cell.row].size());
            // A cell is an array of four: character, text colour, background, and "blink" or
            // "none".
            const Json& shown = rows[cell.row][cell.column];
            EXPECT_EQ(shown[0], cell.character);
            // The blinking "b" of the colour case leaves its colour empty, yet its background and
            // its blinking are still checked.
            if (!cell.colour.empty()) {
                EXPECT_EQ(shown[1], cell.colour);
            }
            EXPECT_EQ(shown[2], cell.background);
            EXPECT_EQ(shown[3], cell.blinks ? "blink" : "none");
        }
    }
}

}  // namespace
}  // namespace kestrin::testing
