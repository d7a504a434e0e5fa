#include "app/run.hpp"

#include <new>
#include <optional>
#include <string_view>

#include "app/expand.hpp"
#include "platform/command_line.hpp"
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
constexpr std::string_view kOutOfMemoryLine = "kestrin: out of memory";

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
            // Writing fails by the silent stop; the expansion it interleaves
            // runs with none armed.
            underSilentStop<Traps::failures>(outputRef, [&] { expander.expandLines(lines, *output); });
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

template <class TakeTail>
int runSteps(TakeTail& takeCommandTail, platform::Os& os, Console& console, std::optional<TextOutput>& output,
             Stage& stage) {
    console.printLine(kVersionLine);
    console.printLine(kNoticeLine);
    const std::string masterName = masterFileName(takeCommandTail());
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

// Writes the diagnostic line that `form` builds, or a fixed one when no
// memory is left to build it.
template <class Form>
void emitDiagnostic(Console& console, Form&& form) {
    std::string line;
    try {
        line = form();
    } catch (const std::bad_alloc&) {
        console.diagnostic(kOutOfMemoryLine);
        return;
    }
    console.diagnostic(line);
}

// The report for a failure where no stop is armed. Allocates nothing but the
// diagnostic line, so that it comes out whole when memory has run out.
template <class Form>
void reportUntrapped(platform::Os& os, Console& console, std::optional<TextOutput>& output,
                     FailureKind kind, std::string_view location, Form&& formDiagnostic) {
    console.printLine({});
    console.print(failureText(kind));
    console.print(" in ");
    console.printLine(location);
    if (os.isTerminal(platform::StdStream::input) && os.isTerminal(platform::StdStream::output)) {
        console.printLine({});
        console.printLine(kKeyPrompt);
        console.flush();
        os.waitForKey();
        console.printLine({});
    }
    try {
        closeAll(output);
    } catch (const Failure& failure) {
        emitDiagnostic(console, [&] { return formDiagnostic() + "; then " + failure.reason(); });
        return;
    } catch (const std::bad_alloc&) {
        emitDiagnostic(console, [&] { return formDiagnostic() + "; then out of memory"; });
        return;
    }
    emitDiagnostic(console, formDiagnostic);
}

template <class TakeTail>
int runGuarded(TakeTail&& takeCommandTail, platform::Os& os) {
    Console console(os);
    const platform::OsError closedOutput = os.prepareStandardHandles();
    std::optional<TextOutput> output;
    Stage stage;
    int code = kExitFailure;

    try {
        try {
            code = runSteps(takeCommandTail, os, console, output, stage);
        } catch (const Stop& stop) {
            if (stop.kind == Stop::Kind::openFailure) console.printMessage(stop.messageTexts);
            // No stop is armed while a stop is carried out.
            stage.name = "closing files";
            closeAll(output);
            // Empty when there was no memory left to form it.
            console.diagnostic(stop.diagnostic.empty() ? kOutOfMemoryLine : std::string_view(stop.diagnostic));
            code = kExitFailure;
        }
    } catch (const Failure& failure) {
        const bool own = !failure.file().empty();
        reportUntrapped(os, console, output, failure.kind(), stage.name, [&] {
            return diagnosticLine(own ? failure.file() : stage.file.file, own ? failure.path() : stage.file.path,
                                  failure.reason());
        });
        code = kExitFailure;
    } catch (const std::bad_alloc&) {
        reportUntrapped(os, console, output, FailureKind::outOfStringSpace, stage.name,
                        [&] { return diagnosticLine(stage.file.file, stage.file.path, "out of memory"); });
        code = kExitFailure;
    } catch (const std::exception& other) {
        reportUntrapped(os, console, output, FailureKind::unprintable, stage.name,
                        [&] { return diagnosticLine(stage.file.file, stage.file.path, other.what()); });
        code = kExitFailure;
    }

    console.flush();
    const platform::OsError& outputError = closedOutput ? closedOutput : console.outputError();
    if (outputError && code == kExitNormal) {
        emitDiagnostic(console,
                       [&] { return diagnosticLine("standard output", "", "cannot write: " + outputError.text); });
        code = kExitFailure;
    }
    return code;
}

}  // namespace

std::string masterFileName(std::string_view commandTail) { return upperCase(trimLeadingBlanks(commandTail)); }

int run(std::string_view commandTail, platform::Os& os) {
    return runGuarded([&] { return std::string(commandTail); }, os);
}

int run(int argc, const char* const* argv, platform::Os& os) {
    return runGuarded([&] { return platform::commandTail(argc, argv); }, os);
}

}  // namespace kestrin
