// kestrin-inspect: what a run of kestrin would read here, where every value
// comes from, and how the run would end; nothing is ever written.
//
//   kestrin-inspect [--json] [--] [MASTER...]   (options may be abbreviated)
//   kestrin-inspect --preview MASTER | --view MASTER | --html MASTER
//   kestrin-inspect --help | /? | --version
#include <getopt.h>

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_tail.hpp"
#include "failure/failure.hpp"
#include "gathering.hpp"
#include "json_report.hpp"
#include "names/names.hpp"
#include "platform/line_end.hpp"
#include "platform/os.hpp"
#include "shown.hpp"
#include "text_report.hpp"

namespace {

using kestrin::platform::Os;
using kestrin::platform::StdStream;

constexpr std::string_view kHelp =
    "Usage: kestrin-inspect [--json] [--] [MASTER...]\n"
    "       kestrin-inspect --preview MASTER | --view MASTER | --html MASTER\n"
    "Shows what a run of kestrin in this directory would read (every file, with\n"
    "the name as formed and the host path; every value, with its line or byte\n"
    "offset), the fourteen field values, warnings that explain surprises, and\n"
    "how the run would end. Nothing is written.\n"
    "\n"
    "  --json             the same facts as one JSON document\n"
    "  --preview MASTER   write what TOMCAT.BBS would hold to standard output\n"
    "  --view MASTER      the same as a caller's ANSI terminal shows it\n"
    "  --html MASTER      the same as one HTML page of an 80-column ANSI terminal\n"
    "  --help, /?         show this help and exit\n"
    "  --version          show the version, copyright and licence, and exit\n"
    "Options may be abbreviated (--prev, --js).\n"
    "\n"
    "MASTER is named as kestrin names it: the words joined with blanks (on\n"
    "Windows the rest of the command line as written), a to z upper-cased.\n"
    "Exit status: 0 when the run would end normally, 1 when it would stop or\n"
    "there is nothing to preview, 2 for a usage error. See kestrin-inspect(1).\n";

// parse() fills this in, and usageError has to be looked at first: the other members may be half
// set when it is not empty.
struct Options {
    bool json = false;
    bool help = false;
    bool version = false;
    // An empty argument still counts as given; parse() rejects it later, when the tail proves
    // blank.
    std::optional<std::string> preview;  // the master of --preview, --view or --html
    kestrin::inspect::Shown shown = kestrin::inspect::Shown::bytes;
    std::string shownOption = "--preview";
    // Pointers into argv, which getopt_long may reorder, so they are collected only after its last
    // call.
    std::vector<const char*> operands;
    std::string tail;        // what kestrin would be given: the operands, or --preview's argument
    std::string usageError;  // what is wrong with the command line; empty when nothing is
};

// GNU getopt_long: options may be abbreviated (--prev, --js) and mixed with
// the operands; "--" ends them.
Options parse(int argc, char** argv) {
    // Codes above any byte, so that an unknown short option (its byte in
    // optopt) cannot be taken for one of these.
    enum : int { kJsonOption = 256, kPreviewOption, kViewOption, kHtmlOption, kHelpOption, kVersionOption };
    // With a null third member getopt_long returns the fourth as its result; the row of zeros ends
    // the table.
    static const option kLongOptions[] = {{"json", no_argument, nullptr, kJsonOption},
                                          {"preview", required_argument, nullptr, kPreviewOption},
                                          {"view", required_argument, nullptr, kViewOption},
                                          {"html", required_argument, nullptr, kHtmlOption},
                                          {"help", no_argument, nullptr, kHelpOption},
                                          {"version", no_argument, nullptr, kVersionOption},
                                          {nullptr, 0, nullptr, 0}};
    Options options;
    // kestrin's own way to ask for help, as the whole command line.
    if (argc == 2 && std::string_view(argv[1]) == "/?") {
        // Beside any other argument /? is an ordinary operand.
        options.help = true;
        return options;
    }
    // Returns a copy of what has been parsed with the message in place, replacing one that show()
    // left earlier.
    const auto misused = [&](std::string message) {
        options.usageError = std::move(message);
        return options;
    };
    opterr = 0;  // the usage line is this program's own
    // Where the master's argument stands among the arguments after the
    // program's name, for the Windows command tail.
    std::size_t previewWordsBefore = 0;
    std::size_t previewCharactersBefore = 0;
    // Called for each of the three options that name a master. Two different ones record an error
    // and parsing goes on; the same one twice is accepted and the last argument wins, so --view A
    // --view B shows B.
    const auto show = [&](kestrin::inspect::Shown shown, const char* name) {
        if (options.preview && options.shownOption != name)
            options.usageError = options.shownOption + " and " + name + " cannot be combined";
        options.preview = optarg;
        options.shown = shown;
        options.shownOption = name;
        const char* word = argv[optind - 1];
        // getopt_long points optarg into argv, so pointer equality tells --preview A.BBS, where
        // the argument is a word of its own, from --preview=A.BBS, where it starts 10 characters
        // into the word.
        const bool ownWord = optarg == word;
        previewWordsBefore = static_cast<std::size_t>(optind - (ownWord ? 2 : 1));
        previewCharactersBefore = ownWord ? 0 : static_cast<std::size_t>(optarg - word);
    };
    // A ':' tells a missing argument (':') from an unknown option ('?').
    const std::string optionString = std::string(kestrin::inspect::kOptionsEnd) + ":";
    // The result has to be an int: the option codes lie above 255 and -1 ends the loop.
    for (int c; (c = getopt_long(argc, argv, optionString.c_str(), kLongOptions, nullptr)) != -1;) {
        switch (c) {
            case kJsonOption: options.json = true; break;
            case kPreviewOption: show(kestrin::inspect::Shown::bytes, "--preview"); break;
            case kViewOption: show(kestrin::inspect::Shown::terminal, "--view"); break;
            case kHtmlOption: show(kestrin::inspect::Shown::html, "--html"); break;
            case kHelpOption: options.help = true; break;
            case kVersionOption: options.version = true; break;
            // optopt holds the code of the option left without its argument. --preview is the
            // fallback, so another option with a required argument would need a branch here.
            case ':':
                return misused(std::string("option ") +
                               (optopt == kViewOption   ? "--view"
                                : optopt == kHtmlOption ? "--html"
                                                        : "--preview") +
                               " needs a master file name");
            default: {
                // A long option is the whole argument just passed.
                const std::string argument = optopt > 0 && optopt < 256 ? std::string("-") + static_cast<char>(optopt)
                                                                        : std::string(argv[optind - 1]);
                return misused("unknown, ambiguous or misused option \"" + argument + "\"");
            }
        }
    }
    for (int i = optind; i < argc; ++i) options.operands.push_back(argv[i]);
    // A clash found by show() is reported here, after the whole line was scanned and before the
    // tail is formed.
    if (!options.usageError.empty()) return options;
    const std::string& shown = options.shownOption;
    if (options.preview && options.json) return misused(shown + " and --json cannot be combined");
    if (options.preview) {
        const char* const master[] = {options.preview->c_str()};
        options.tail = kestrin::inspect::kestrinTail(master, previewWordsBefore, previewCharactersBefore);
    } else {
        options.tail = kestrin::inspect::kestrinTail(options.operands, static_cast<std::size_t>(optind - 1), 0);
    }
    if (options.preview && options.tail.find_first_not_of(" \t") == std::string::npos)
        return misused("option " + shown + " needs a master file name");
    // Where the tail is taken as written, further operands belong to the master's name and are let
    // through.
    if (options.preview && !options.operands.empty() && !kestrin::inspect::kTailAsWritten)
        return misused(shown + " takes the master file name; no other operands are allowed");
    if (options.shown == kestrin::inspect::Shown::html && !kestrin::inspect::htmlBuilt())
        return misused("--html is not in this build of kestrin-inspect (it was built without libvterm)");
    return options;
}

// Text is made with LF line ends and written with the host's own.
std::string hostLines(std::string_view text) {
    // Expects bare LF: with CR LF as the host's line end, a CR LF in the text would come out as CR
    // CR LF.
    const std::string_view end = kestrin::platform::lineEnd();
    if (end == "\n") return std::string(text);
    std::string lines;
    // Room for one extra byte in 32, so 3300 for a text of 3200; only an estimate, as the string
    // still grows when lines are shorter.
    lines.reserve(text.size() + text.size() / 32);
    for (const char c : text) {
        if (c == '\n')
            lines.append(end);
        else
            lines.push_back(c);
    }
    return lines;
}

// Remembers a failed write until finish() in inspectMain() turns it into the exit code, so callers
// need not test each write.
class Output {
public:
    explicit Output(Os& os) : os_(os) {}
    // Bytes as they are (a preview of TOMCAT.BBS).
    void write(StdStream stream, std::string_view bytes) {
        auto written = os_.writeStd(stream, bytes);
        // The first error on standard output is kept, being nearest the cause; a failure on
        // standard error has nowhere to be reported.
        if (stream == StdStream::output && !written.ok() && !error_) error_ = written.error.text;
    }
    void writeText(StdStream stream, std::string_view text) { write(stream, hostLines(text)); }
    const std::optional<std::string>& error() const { return error_; }

private:
    Os& os_;
    std::optional<std::string> error_;
};

// Each path returns the exit code. Those that print to standard output have to return through
// finish(), or a failed write would pass for success; those that refuse a run go through
// ownFailure().
int inspectMain(int argc, char** argv, Os& os) {
    Output out(os);
    const auto ownFailure = [&](std::string_view what) {
        out.writeText(StdStream::error, "kestrin-inspect: " + std::string(what) + "\n");
        return kestrin::kExitFailure;
    };
    const auto finish = [&](int code) {
        if (out.error()) return ownFailure("standard output: cannot write: " + *out.error());
        return code;
    };
    const auto refuseToPrint = [&](const std::string& name) {
        return ownFailure("standard output is \"" + name + "\", a file kestrin reads: nothing is printed");
    };

    const Options options = parse(argc, argv);
    // Misuse wins over --help and --version: --help --json --view A ends with the usage error.
    if (!options.usageError.empty()) {
        out.writeText(StdStream::error,
                      "kestrin-inspect: " + options.usageError + " (kestrin-inspect --help shows the usage)\n");
        return kestrin::kExitUsage;
    }
    if (options.help || options.version) {
        out.writeText(StdStream::output,
                      options.help ? std::string(kHelp)
                                   : "kestrin-inspect (Kestrin) " KESTRIN_VERSION
                                     "\nCopyright (C) 2026 the Kestrin authors\n"
                                     "MIT License: free to use, change and redistribute; there is NO WARRANTY.\n");
        return finish(kestrin::kExitNormal);
    }

    if (options.preview) {
        // A name that kestrin would take as a request for its usage or version opens no file, so
        // it is caught before a display is made.
        const std::string master = kestrin::names::masterFileName(options.tail);
        if (const auto asked = kestrin::names::requestOf(master); asked != kestrin::names::Request::run)
            return ownFailure("nothing to preview: kestrin answers \"" + master + "\" by printing its " +
                              (asked == kestrin::names::Request::help ? "usage" : "version") +
                              ", opens no file and writes no TOMCAT.BBS");
        // Holds out by reference, so it must not outlive this function. It can be made before the
        // outcome is known, as preview() decides whether bytes ever reach it.
        const auto display = kestrin::inspect::display(
            options.shown, os, [&](std::string_view bytes) { out.write(StdStream::output, bytes); });
        const auto end =
            kestrin::inspect::preview(os, options.tail, [&](std::string_view bytes) { display->write(bytes); });
        if (end.standardOutputRead) return refuseToPrint(*end.standardOutputRead);
        if (end.exitCode != kestrin::kExitNormal)
            return ownFailure("nothing to preview, kestrin would end with: " + end.diagnostic);
        // Only after a normal end: the HTML display writes a page here even when it was given no
        // bytes.
        display->finish();
        return finish(end.exitCode);
    }

    const kestrin::inspect::Report report = kestrin::inspect::inspect(os, options.tail);
    if (report.standardOutputRead) return refuseToPrint(*report.standardOutputRead);
    out.writeText(StdStream::output,
                  options.json ? kestrin::inspect::jsonReport(report) : kestrin::inspect::textReport(report));
    // Stop alone fails; a run that gets as far as the master file counts as normal.
    return finish(report.run.result == kestrin::inspect::Verdict::stop ? kestrin::kExitFailure : kestrin::kExitNormal);
}

}  // namespace

int main(int argc, char** argv) {
    Os& os = kestrin::platform::nativeOs();
    os.prepareProcess();
    try {
        // The handlers go from particular to general: std::bad_alloc is a std::exception too, and
        // the last handler, which allocates its message, would catch it if it stood first.
        return inspectMain(argc, argv, os);
    } catch (const std::bad_alloc&) {
        // Nothing allocated: memory is gone.
        os.writeStd(StdStream::error, "kestrin-inspect: out of memory");
        os.writeStd(StdStream::error, kestrin::platform::lineEnd());
    } catch (const kestrin::Failure& failure) {
        os.writeStd(StdStream::error, hostLines("kestrin-inspect: " + failure.diagnostic() + "\n"));
    } catch (const std::exception& other) {
        os.writeStd(StdStream::error, hostLines("kestrin-inspect: " + std::string(other.what()) + "\n"));
    }
    // Reached only from the handlers, since the try block returns.
    return kestrin::kExitFailure;
}
