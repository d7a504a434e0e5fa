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

// The one way TOMCAT.BBS changes when the run does not end normally: it is
// replaced by an empty file, unless the complete one is already in place or
// it was never created.
void leaveEmpty(std::optional<TextOutput>& output) {
    if (output) output->leaveEmpty();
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
        return buildFieldValues(host.userRecord.decode(), host.systemConfig.decode().dateFormat, host.doorConfig.table);
    });

    const Text conferenceDir = host.conference.decode();
    const FileRef outputRef = inStage("creating TOMCAT.BBS", kNoFile, [&] {
        return names::fileIn(
            conferenceDir, kOutputFileName,
            std::string(kConferenceFileName) + " conference " + std::to_string(host.drop.info.conferenceNumber));
    });
    inStage("creating TOMCAT.BBS", outputRef, [&] {
        underOpenFailureStop({"Unable to open ", conferenceDir, std::string(kOutputFileName)}, outputRef,
                             [&] { output.emplace(os, outputRef); });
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

// The one stderr line: the failure that ended the run, then what went wrong
// while that end was carried out (`then`), and a stop asked for at the key wait.
void emitDiagnostic(Console& console, const Failure& failure, const Failure* then, const platform::OsError& stop = {}) {
    emitDiagnostic(console, [&] {
        std::string line = failure.diagnostic();
        if (line.empty()) return line;
        if (then != nullptr) {
            line.append("; then ");
            line.append(fileAndReason(then->file(), then->reason()));
        }
        if (stop) {
            line.append("; then ");
            line.append(stop.text);
        }
        return line;
    });
}

// Leaves TOMCAT.BBS empty; a failure to do so is kept for the diagnostic,
// or left out when memory runs out on the way.
std::optional<Failure> leaveEmptyKeeping(std::optional<TextOutput>& output) noexcept {
    try {
        inStage("closing files", kNoFile, [&] { leaveEmpty(output); });
    } catch (const Failure& failure) {
        try {
            return failure;
        } catch (const std::bad_alloc&) {
        }
    }
    return std::nullopt;
}

// The report for `failure`, where no stop was armed. With `first`, the
// failure happened while the end of `first` was carried out, in leaving
// TOMCAT.BBS empty. Allocates nothing but the diagnostic line, so that it
// comes out whole when memory has run out.
void reportUntrapped(platform::Os& os, Console& console, std::optional<TextOutput>& output, const Failure& failure,
                     const Failure* first = nullptr) {
    console.printLine({});
    console.print(failureText(failure.kind()));
    console.print(" in ");
    console.printLine(failure.stage());
    platform::OsError stop;
    if (os.isTerminal(platform::StdStream::input) && os.isTerminal(platform::StdStream::output)) {
        console.printLine({});
        console.printLine(kKeyPrompt);
        console.flush();
        stop = os.waitForKey();
        console.printLine({});
    }
    if (first != nullptr) {
        emitDiagnostic(console, *first, &failure, stop);
        return;
    }
    const std::optional<Failure> leaving = leaveEmptyKeeping(output);
    emitDiagnostic(console, failure, leaving ? &*leaving : nullptr, stop);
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
        case Ending::stopped: {
            if (failure.ending() == Ending::openFailure) console.printMessage(failure.messageTexts());
            // No stop is armed while a stop is carried out: a failure to
            // leave TOMCAT.BBS empty gets the report instead, except for a
            // run asked to stop, which waits for no key.
            const std::optional<Failure> leaving = leaveEmptyKeeping(output);
            if (leaving && failure.ending() != Ending::stopped) {
                reportUntrapped(os, console, output, *leaving, &failure);
                break;
            }
            emitDiagnostic(console, failure, leaving ? &*leaving : nullptr);
            break;
        }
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
