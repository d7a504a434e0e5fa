#include "app/run.hpp"

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "app/copy_loop.hpp"
#include "app/host_files.hpp"
#include "app/messages.hpp"
#include "failure/stops.hpp"
#include "io/console.hpp"
#include "io/text_file.hpp"
#include "names/names.hpp"
#include "platform/command_line.hpp"
#include "values/field_values.hpp"

namespace kestrin {
namespace {

constexpr std::string_view kOutOfMemoryLine = "kestrin: out of memory";
const FileRef kNoFile{};

template <class TakeTail>
void runSteps(TakeTail& takeCommandTail, platform::Os& os, Console& console, std::optional<TextOutput>& output) {
    console.printLine(kVersionLine);
    console.printLine(kNoticeLine);
    const std::string masterName = names::masterFileName(takeCommandTail());
    if (const names::Request asked = names::requestOf(masterName); asked != names::Request::run) {
        if (asked == names::Request::help) {
            console.printLine({});
            console.printLine(kUsageLine);
        }
        return;  // nothing is opened
    }
    if (masterName.empty()) {
        Failure usage(FailureKind::unprintable, "no master file name given on the command line");
        usage.stopBy(Ending::usage, {});
        throw usage;
    }

    const HostData host = inStage("reading the host files", kNoFile, [&] { return readHostFiles(os); });
    const FieldValues values = inStage("building the field values", kNoFile, [&] {
        return buildFieldValues(host.userRecord.decode(), host.systemConfig.config.dateFormat, host.doorConfig.table);
    });

    const std::string conferenceDir = host.conference.decode();
    const FileRef outputRef = inStage("creating TOMCAT.BBS", kNoFile, [&] {
        return names::fileIn(
            conferenceDir, kOutputFileName,
            std::string(kConferenceFileName) + " conference " + std::to_string(host.drop.info.conferenceNumber));
    });
    inStage("creating TOMCAT.BBS", outputRef, [&] {
        const auto inputs = filesRead(host);
        underOpenFailureStop({"Unable to open ", conferenceDir, std::string(kOutputFileName)}, outputRef,
                             [&] { output.emplace(os, outputRef, inputs); });
    });

    const FileRef masterRef{"master file", masterName};
    std::optional<TextInput> master;
    inStage("opening the master file", masterRef, [&] {
        underOpenFailureStop({"Unable to open ", masterName}, masterRef, [&] {
            master.emplace(os, masterRef, LineEnds::dos);
            // Its expansion would take the template's place.
            if (master->isFileAt(output->where().hostPath)) {
                output.reset();  // this end leaves both files as they are
                throw Failure(FailureKind::pathFileAccess, master->where(), "is the TOMCAT.BBS being written");
            }
        });
    });
    copyMaster(*master, *output, values);
    inStage("closing files", outputRef, [&] { output->close(); });
}

// Replaces TOMCAT.BBS by an empty file, unless the complete one is in place
// or it was never created; the failure to do so, where memory allows keeping it.
std::optional<Failure> leaveEmpty(std::optional<TextOutput>& output) noexcept {
    try {
        if (output) inStage("closing files", kNoFile, [&] { output->leaveEmpty(); });
    } catch (const Failure& failure) {
        try {
            return failure;
        } catch (...) {
        }
    } catch (...) {
    }
    return std::nullopt;
}

// The report of a failure no stop was armed for, and the key wait at a
// console; returns the stop that ended the wait, if one did.
platform::OsError report(platform::Os& os, Console& console, const Failure& failure) {
    console.printLine({});
    console.print(failureText(failure.kind()));
    console.print(" in ");
    console.printLine(failure.stage());
    if (!os.isTerminal(platform::StdStream::input) || !os.isTerminal(platform::StdStream::output)) return {};
    console.printLine({});
    console.printLine(kKeyPrompt);
    console.flush();
    platform::OsError stop = os.waitForKey();
    console.printLine({});
    return stop;
}

// The one stderr line: the failure that ended the run, then what went wrong
// in leaving TOMCAT.BBS empty, then a stop that ended the key wait; a fixed
// line when no memory is left to form it.
void diagnose(Console& console, const Failure& failure, const std::optional<Failure>& leaving,
              const platform::OsError& stop) {
    std::string line;
    try {
        line = failure.diagnostic();
        if (!line.empty() && leaving) line.append("; then ").append(fileAndReason(leaving->file(), leaving->reason()));
        if (!line.empty() && stop) line.append("; then ").append(stop.text);
    } catch (const std::bad_alloc&) {
        line.clear();
    }
    console.diagnostic(line.empty() ? kOutOfMemoryLine : std::string_view(line));
}

// Carries out how `failure` ends the run; returns the exit code.
int endRun(const Failure& failure, platform::Os& os, Console& console, std::optional<TextOutput>& output) {
    const Ending ending = failure.ending();
    if (ending == Ending::usage) {
        console.printLine({});
        console.printLine(kUsageLine);
    }
    if (ending == Ending::openFailure) console.printMessage(failure.messageTexts());
    // Does nothing where TOMCAT.BBS was never created or is complete (usage, console).
    const std::optional<Failure> leaving = leaveEmpty(output);
    // No stop is armed while an ending is carried out: a failure to leave
    // TOMCAT.BBS empty gets the report, except in a run asked to stop, which
    // waits for no key.
    platform::OsError stop;
    if (ending == Ending::untrapped)
        stop = report(os, console, failure);
    else if (leaving && ending != Ending::stopped)
        stop = report(os, console, *leaving);
    diagnose(console, failure, leaving, stop);
    console.flush();
    return failure.exitCode();
}

// A run that was complete but whose console lines could not all be written.
Failure consoleFailure(const platform::OsError& error) {
    Failure failure(FailureKind::pathFileAccess, FileRef{"standard output", ""}, "cannot write: " + error.text);
    failure.stopBy(Ending::console, {});
    return failure;
}

template <class TakeTail>
int runGuarded(TakeTail&& takeCommandTail, platform::Os& os) {
    Console console(os);
    const platform::OsError closedOutput = os.prepareProcess();
    std::optional<TextOutput> output;
    try {
        inStage("start-up", kNoFile, [&] {
            runSteps(takeCommandTail, os, console, output);
            console.flush();
            const platform::OsError& outputError = closedOutput ? closedOutput : console.outputError();
            if (outputError) throw consoleFailure(outputError);
        });
        return kExitNormal;
    } catch (const Failure& failure) {
        return endRun(failure, os, console, output);
    }
}

}  // namespace

int run(std::string_view commandTail, platform::Os& os) {
    return runGuarded([&] { return std::string(commandTail); }, os);
}

int run(std::span<const char* const> arguments, platform::Os& os) {
    return runGuarded([&] { return platform::commandTail(arguments); }, os);
}

}  // namespace kestrin
