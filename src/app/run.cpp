#include "app/run.hpp"

#include <new>
#include <optional>
#include <string_view>

#include "app/expand.hpp"
#include "readers/binary_file.hpp"
#include "readers/conference.hpp"
#include "readers/door_config.hpp"
#include "readers/drop_file.hpp"
#include "readers/system_config.hpp"
#include "readers/user_record.hpp"
#include "text/console.hpp"
#include "text/failure.hpp"
#include "text/stops.hpp"
#include "text/text_file.hpp"
#include "values/field_values.hpp"

namespace kestrin {
namespace {

constexpr std::string_view kVersionLine = "Kestrin version 1.10 (Compiled: August 09, 1992 at 18:00)";
constexpr std::string_view kNoticeLine =
    "Writes the caller's mail-door settings into TOMCAT.BBS from a master template.";
constexpr std::string_view kUsageLine = "Usage: KESTRIN <masterfile>";
constexpr std::string_view kKeyPrompt = "Hit any key to return to system";
constexpr std::string_view kOutputName = "TOMCAT.BBS";

// Where the run is, for the location the failure report names.
struct Stage {
    std::string_view name = "start-up";
    FileRef file;  // the file the stage works on, for the diagnostic
};

// Closing TOMCAT.BBS writes out what its buffer holds.
void closeAll(std::optional<TextOutput>& output) {
    if (output && output->isOpen()) output->close();
}

void copyMaster(platform::Os& os, const std::string& masterName, const FieldValues& values,
                std::optional<TextOutput>& output, const FileRef& outputRef, Stage& stage) {
    const FileRef masterRef{"master file", masterName};
    stage.name = "opening the master file";
    stage.file = masterRef;
    std::optional<TextInput> master;
    underOpenFailureStop({"Unable to open ", masterName}, masterRef,
                         [&] { master.emplace(os, masterRef, LineEnds::dos); });

    const Expander expander(values);
    Expander::Plan plan;
    for (;;) {
        stage.name = "end-of-file test";
        if (master->atEnd()) break;
        // Runs of ordinary CR LF lines go through whole; the result is the
        // same as line by line. Taking them never fails.
        if (const std::string_view lines = master->readWholeLines(Expander::kWholeLinesLimit); !lines.empty()) {
            stage.name = "template expansion";
            underSilentStop(outputRef, [&] { expander.expandLines(lines, *output); });
            continue;
        }
        const std::string_view line = underSilentStop(masterRef, [&] { return master->readLine(); });
        stage.name = "template expansion";
        expander.plan(line, plan);
        underSilentStop(outputRef, [&] {
            expander.emit(line, plan, [&](std::string_view piece) { output->write(piece); });
            output->endLine();
        });
    }
    stage.name = "closing files";
    master->close();
}

int runSteps(std::span<const char* const> arguments, platform::Os& os, Console& console,
             std::optional<TextOutput>& output, Stage& stage) {
    console.printLine(kVersionLine);
    console.printLine(kNoticeLine);
    const std::string masterName = masterFileName(arguments);
    if (masterName.empty()) {
        console.printLine({});
        console.printLine(kUsageLine);
        console.diagnostic(diagnosticLine({}, {}, "no master file name given on the command line"));
        return kExitUsage;
    }

    stage.name = "reading the host files";
    const DropFileInfo drop = readDropFile(os);
    const SystemConfig config = readSystemConfig(os, drop.configDir);
    const Text conferenceDir = readConferenceDir(os, drop.configDir, drop.conferenceNumber);
    const PackerTable packers = readDoorConfig(os, drop.configDir);
    const UserSettings user =
        readUserRecord(os, drop.userFileDir, drop.userRecordNumber, config.conferenceSlots);

    stage.name = "building the field values";
    const FieldValues values = buildFieldValues(user, config.dateFormat, packers);

    stage.name = "creating TOMCAT.BBS";
    const FileRef outputRef{std::string(kOutputName), joinPath(conferenceDir, kOutputName)};
    stage.file = outputRef;
    underOpenFailureStop({"Unable to open ", conferenceDir, std::string(kOutputName)}, outputRef,
                         [&] { output.emplace(os, outputRef); });

    copyMaster(os, masterName, values, output, outputRef, stage);
    stage.name = "closing files";
    stage.file = outputRef;
    closeAll(output);
    return kExitNormal;
}

// The report for a failure where no stop is armed.
void reportUntrapped(platform::Os& os, Console& console, std::optional<TextOutput>& output,
                     FailureKind kind, std::string_view location, const std::string& diagnostic) {
    console.printLine({});
    std::string line(failureText(kind));
    line.append(" in ");
    line.append(location);
    console.printLine(line);
    if (os.isTerminal(platform::StdStream::input) && os.isTerminal(platform::StdStream::output)) {
        console.printLine({});
        console.printLine(kKeyPrompt);
        console.flush();
        os.waitForKey();
        console.printLine({});
    }
    std::string closing;
    try {
        closeAll(output);
    } catch (const Failure& failure) {
        closing = failure.reason();
    } catch (const std::bad_alloc&) {
        closing = "out of memory";
    }
    console.diagnostic(closing.empty() ? diagnostic : diagnostic + "; then " + closing);
}

}  // namespace

std::string masterFileName(std::span<const char* const> arguments) {
    std::string joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) joined.push_back(' ');
        joined.append(arguments[i]);
    }
    return upperCase(trimLeadingBlanks(joined));
}

int run(std::span<const char* const> arguments, platform::Os& os) {
    Console console(os);
    const platform::OsError closedOutput = os.prepareStandardHandles();
    std::optional<TextOutput> output;
    Stage stage;
    int code = kExitFailure;

    try {
        try {
            code = runSteps(arguments, os, console, output, stage);
        } catch (const Stop& stop) {
            if (stop.kind == Stop::Kind::openFailure) console.printMessage(stop.messageTexts);
            // No stop is armed while a stop is carried out.
            stage.name = "closing files";
            closeAll(output);
            console.diagnostic(stop.diagnostic);
            code = kExitFailure;
        }
    } catch (const Failure& failure) {
        const bool own = !failure.file().empty();
        reportUntrapped(os, console, output, failure.kind(), stage.name,
                        diagnosticLine(own ? failure.file() : stage.file.file,
                                       own ? failure.path() : stage.file.path, failure.reason()));
        code = kExitFailure;
    } catch (const std::bad_alloc&) {
        reportUntrapped(os, console, output, FailureKind::outOfStringSpace, stage.name,
                        diagnosticLine(stage.file.file, stage.file.path, "out of memory"));
        code = kExitFailure;
    } catch (const std::exception& other) {
        reportUntrapped(os, console, output, FailureKind::unprintable, stage.name,
                        diagnosticLine(stage.file.file, stage.file.path, other.what()));
        code = kExitFailure;
    }

    console.flush();
    const platform::OsError& outputError = closedOutput ? closedOutput : console.outputError();
    if (outputError && code == kExitNormal) {
        console.diagnostic(diagnosticLine("standard output", "", "cannot write: " + outputError.text));
        code = kExitFailure;
    }
    return code;
}

}  // namespace kestrin
