// kestrin-inspect: what a run of kestrin would read here, where every value
// comes from, and how the run would end; nothing is ever written.
//
//   kestrin-inspect [--json] [--] [MASTER...]
//   kestrin-inspect --preview MASTER
//   kestrin-inspect --help | --version
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure/failure.hpp"
#include "inspection.hpp"
#include "json_report.hpp"
#include "platform/os.hpp"
#include "text_report.hpp"

namespace {

using kestrin::platform::Os;
using kestrin::platform::StdStream;

constexpr std::string_view kHelp =
    "Usage: kestrin-inspect [--json] [--] [MASTER...]\n"
    "       kestrin-inspect --preview MASTER\n"
    "Shows what a run of kestrin in this directory would read (every file, with\n"
    "the name as formed and the host path; every value, with its line or byte\n"
    "offset), the fourteen field values, warnings that explain surprises, and\n"
    "how the run would end. Nothing is written.\n"
    "\n"
    "  --json             the same facts as one JSON document\n"
    "  --preview MASTER   write what TOMCAT.BBS would hold to standard output\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "MASTER is named as kestrin names it: the words joined with blanks, a to z\n"
    "upper-cased. Exit status: 0 when the run would end normally, 1 when it\n"
    "would stop, 2 for a usage error. See kestrin-inspect(1).\n";

struct Options {
    bool json = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> preview;
    std::vector<const char*> operands;
};

struct UsageError {
    std::string message;
};

Options parse(std::span<char* const> arguments) {
    Options options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            options.operands.push_back(arguments[i]);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--help") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--preview") {
            if (i + 1 == arguments.size()) throw UsageError{"option --preview needs a master file name"};
            options.preview = arguments[++i];
        } else if (argument.starts_with("--preview=")) {
            options.preview = std::string(argument.substr(10));
        } else {
            throw UsageError{"unknown option \"" + std::string(argument) + "\""};
        }
    }
    if (options.preview && options.json) throw UsageError{"--preview and --json cannot be combined"};
    if (options.preview && options.preview->find_first_not_of(' ') == std::string::npos)
        throw UsageError{"option --preview needs a master file name"};
    if (options.preview && !options.operands.empty())
        throw UsageError{"--preview takes the master file name; no other operands are allowed"};
    return options;
}

class Output {
public:
    explicit Output(Os& os) : os_(os) {}
    void write(StdStream stream, std::string_view bytes) {
        auto written = os_.writeStd(stream, bytes);
        if (stream == StdStream::output && !written.ok() && !error_) error_ = written.error.text;
    }
    const std::optional<std::string>& error() const { return error_; }

private:
    Os& os_;
    std::optional<std::string> error_;
};

int inspectMain(std::span<char* const> arguments, Os& os) {
    Output out(os);
    const auto ownFailure = [&](std::string_view what) {
        out.write(StdStream::error, "kestrin-inspect: " + std::string(what) + "\n");
        return kestrin::kExitFailure;
    };
    const auto finish = [&](int code, const std::string& diagnostic) {
        if (out.error()) return ownFailure("standard output: cannot write: " + *out.error());
        if (code != kestrin::kExitNormal && !diagnostic.empty()) out.write(StdStream::error, diagnostic + "\n");
        return code;
    };

    Options options;
    try {
        options = parse(arguments);
    } catch (const UsageError& usage) {
        out.write(StdStream::error,
                  "kestrin-inspect: " + usage.message + " (kestrin-inspect --help shows the usage)\n");
        return kestrin::kExitUsage;
    }
    if (options.help || options.version) {
        out.write(StdStream::output,
                  options.help ? std::string(kHelp) : "kestrin-inspect (Kestrin) " KESTRIN_VERSION "\n");
        return finish(kestrin::kExitNormal, {});
    }

    if (options.preview) {
        const char* const master[] = {options.preview->c_str()};
        const auto end =
            kestrin::inspect::preview(os, master, [&](std::string_view bytes) { out.write(StdStream::output, bytes); });
        return finish(end.exitCode, end.diagnostic);
    }

    const kestrin::inspect::Report report = kestrin::inspect::inspect(os, options.operands);
    out.write(StdStream::output,
              options.json ? kestrin::inspect::jsonReport(report) : kestrin::inspect::textReport(report));
    const int code = report.run.result == kestrin::inspect::Result::stop ? kestrin::kExitFailure : kestrin::kExitNormal;
    return finish(code, report.run.stderrLine.value_or(""));
}

}  // namespace

int main(int argc, char** argv) {
    Os& os = kestrin::platform::nativeOs();
    os.prepareStandardHandles();
    try {
        return inspectMain(std::span<char* const>(argv + 1, argc > 0 ? argc - 1 : 0), os);
    } catch (const std::bad_alloc&) {
        os.writeStd(StdStream::error, "kestrin-inspect: out of memory\n");
    } catch (const kestrin::Failure& failure) {
        os.writeStd(StdStream::error, "kestrin-inspect: " + failure.diagnostic() + "\n");
    } catch (const std::exception& other) {
        os.writeStd(StdStream::error, "kestrin-inspect: " + std::string(other.what()) + "\n");
    }
    return kestrin::kExitFailure;
}
