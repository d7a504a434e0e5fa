// Guards: arming a stop around an operation. A Failure (or exhausted memory,
// or any other exception) inside `action` leaves it marked with how the run
// ends. Arming is lexical, so the innermost guard is the armed one; code that
// must run with no stop armed names its stage instead, for the failure report.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "failure/failure.hpp"

namespace kestrin {

// With no stop armed: a failure inside gets the failure report, naming
// `stage` (and `where`, for failures that do not know their file).
template <class Action>
decltype(auto) inStage(std::string_view stage, const FileRef& where, Action&& action) {
    try {
        return std::forward<Action>(action)();
    } catch (Failure& failure) {
        failure.locate(stage, where);
        throw;
    } catch (const std::bad_alloc&) {
        Failure failure = Failure::outOfMemory(&where);
        failure.locate(stage, where);
        throw failure;
    } catch (const std::exception& other) {
        Failure failure(FailureKind::unprintable, other.what());
        failure.locate(stage, where);
        throw failure;
    }
}

// Arms no stop: failures inside, exhausted memory included, are put down to
// `where` unless they know their own file. For a reader that chooses among files.
template <class Action>
decltype(auto) attributingFailuresTo(const FileRef& where, Action&& action) {
    try {
        return std::forward<Action>(action)();
    } catch (Failure& failure) {
        failure.locate({}, where);
        throw;
    } catch (const std::bad_alloc&) {
        throw Failure::outOfMemory(&where);
    }
}

// Arms the stop that ends the run by `ending` (with `messageTexts` for the
// open-failure message) around `action`; the two below name the endings.
template <class Action>
decltype(auto) underStop(Ending ending, std::vector<std::string>&& messageTexts, const FileRef& where,
                         Action&& action) {
    try {
        return std::forward<Action>(action)();
    } catch (Failure& failure) {
        failure.locate({}, where);
        failure.stopBy(ending, std::move(messageTexts));
        throw;
    } catch (const std::bad_alloc&) {
        Failure failure = Failure::outOfMemory(&where);
        failure.stopBy(ending, std::move(messageTexts));
        throw failure;
    }
}

// A failure prints the message (its texts on one line) and ends the run.
template <class Action>
decltype(auto) underOpenFailureStop(std::vector<std::string> messageTexts, const FileRef& where, Action&& action) {
    return underStop(Ending::openFailure, std::move(messageTexts), where, std::forward<Action>(action));
}

// A failure ends the run without a word on the console.
template <class Action>
decltype(auto) underSilentStop(const FileRef& where, Action&& action) {
    return underStop(Ending::silent, {}, where, std::forward<Action>(action));
}

}  // namespace kestrin
