// Arming a stop around an operation: a Failure (or exhausted memory) inside
// `action` ends the run by that stop. Arming is lexical, so the innermost
// guard is the armed one, and code outside every guard runs with none armed.
#pragma once

#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "failure/failure.hpp"

namespace kestrin {

// Builds the Stop for a failure under a guard for `where`.
Stop stopFor(Stop::Kind kind, std::vector<std::string> messageTexts, const FileRef& where,
             const Failure& failure);
Stop stopForMemory(Stop::Kind kind, std::vector<std::string> messageTexts, const FileRef& where);

template <class Action>
decltype(auto) underOpenFailureStop(std::vector<std::string> messageTexts, const FileRef& where,
                                    Action&& action) {
    try {
        return std::forward<Action>(action)();
    } catch (const Failure& failure) {
        throw stopFor(Stop::Kind::openFailure, std::move(messageTexts), where, failure);
    } catch (const std::bad_alloc&) {
        throw stopForMemory(Stop::Kind::openFailure, std::move(messageTexts), where);
    }
}

// What a stop traps: normally every failure; `failures` leaves exhausted
// memory to the failure report, for writes interleaved with expansion work
// that runs with no stop armed.
enum class Traps { all, failures };

template <Traps traps = Traps::all, class Action>
decltype(auto) underSilentStop(const FileRef& where, Action&& action) {
    try {
        return std::forward<Action>(action)();
    } catch (const Failure& failure) {
        throw stopFor(Stop::Kind::silent, {}, where, failure);
    } catch (const std::bad_alloc&) {
        if constexpr (traps == Traps::failures) throw;
        throw stopForMemory(Stop::Kind::silent, {}, where);
    }
}

}  // namespace kestrin
