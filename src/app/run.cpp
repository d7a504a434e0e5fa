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

constexpr std::string_view kOutputName = "TOMCAT.BBS";
constexpr std::string_view kOutOfMemoryLine = "kestrin: out of memory";
const FileRef kNoFile{};

// Closing TOMCAT.BBS writes out what its buffer holds.
void closeAll(std::optional<TextOutput>& output) {
    if (output && output->isOpen()) output->close();
}

template <class TakeTail>
void runSteps(TakeTail& takeCommandTail, platform::Os& os, Console& console, std::optional<TextOutput>& output) {
    console.printLine(kVersionLine);
    console.printLine(kNoticeLine);
    const std::string masterName = names::masterFileName(takeCommandTail());
    if (masterName.empty()) {
        Failure usage(FailureKind::unprintable, "no master file name given on the command line");
        usage.stopBy(Ending::usage, {});
        throw usage;
    }

    const HostData host = inStage("reading the host files", kNoFile, [&] { return readHostFiles(os); });
    const FieldValues values = inStage("building the field values", kNoFile, [&] {
        return buildFieldValues(host.user, host.config.dateFormat, host.doorConfig.table);
    });

    const FileRef outputRef = inStage("creating TOMCAT.BBS", kNoFile, [&] {
        return names::fileIn(host.conferenceDir, kOutputName,
                             "CONFDESC.DAT conference " + std::to_string(host.drop.info.conferenceNumber));
    });
    inStage("creating TOMCAT.BBS", outputRef, [&] {
        underOpenFailureStop({"Unable to open ", host.conferenceDir, std::string(kOutputName)}, outputRef,
                             [&] { output.emplace(os, outputRef); });
    });

    const FileRef masterRef{"master file", masterName};
    std::optional<TextInput> master;
    inStage("opening the master file", masterRef, [&] {
        underOpenFailureStop({"Unable to open ", masterName}, masterRef,
                             [&] { master.emplace(os, masterRef, LineEnds::dos); });
    });
    copyMaster(*master, *output, values);
    inStage("closing files", outputRef, [&] { closeAll(output); });
}

// Writes the diagnostic line that `form` builds, or a fixed one when no
// memory is left to build it.
template <class Form>
void emitDiagnostic(Console& console, Form&& form) {
    std::string line;
    try {
        line = form();
    } catch (const std::bad_alloc&) {
    }
    console.diagnostic(line.empty() ? kOutOfMemoryLine : std::string_view(line));
}

// The report for a failure where no stop is armed. Allocates nothing but the
// diagnostic line, so that it comes out whole when memory has run out.
void reportUntrapped(platform::Os& os, Console& console, std::optional<TextOutput>& output, const Failure& failure) {
    console.printLine({});
    console.print(failureText(failure.kind()));
    console.print(" in ");
    console.printLine(failure.stage());
    if (os.isTerminal(platform::StdStream::input) && os.isTerminal(platform::StdStream::output)) {
        console.printLine({});
        console.printLine(kKeyPrompt);
        console.flush();
        os.waitForKey();
        console.printLine({});
    }
    try {
        closeAll(output);
    } catch (const Failure& then) {
        emitDiagnostic(console, [&] { return failure.diagnostic() + "; then " + then.reason(); });
        return;
    } catch (const std::bad_alloc&) {
        emitDiagnostic(console, [&] { return failure.diagnostic() + "; then out of memory"; });
        return;
    }
    emitDiagnostic(console, [&] { return failure.diagnostic(); });
}

// Carries out how `failure` ends the run; returns the exit code.
int endRun(const Failure& failure, platform::Os& os, Console& console, std::optional<TextOutput>& output) {
    switch (failure.ending()) {
        case Ending::untrapped: reportUntrapped(os, console, output, failure); break;
        case Ending::usage:
            console.printLine({});
            console.printLine(kUsageLine);
            emitDiagnostic(console, [&] { return failure.diagnostic(); });
            break;
        case Ending::openFailure:
        case Ending::silent:
            if (failure.ending() == Ending::openFailure) console.printMessage(failure.messageTexts());
            // No stop is armed while a stop is carried out: a failure to
            // close gets the report instead.
            try {
                inStage("closing files", kNoFile, [&] { closeAll(output); });
            } catch (const Failure& closing) {
                reportUntrapped(os, console, output, closing);
                break;
            }
            emitDiagnostic(console, [&] { return failure.diagnostic(); });
            break;
        case Ending::console: emitDiagnostic(console, [&] { return failure.diagnostic(); }); break;
    }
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
    const platform::OsError closedOutput = os.prepareStandardHandles();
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
