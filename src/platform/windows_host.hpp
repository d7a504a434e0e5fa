// What the Windows platform decides about a file, shared with the tools
// beside kestrin that must decide as a run does without changing anything.
// Windows builds only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/os.hpp"

namespace kestrin::platform::windows {

// How TOMCAT.BBS would be written, decided before anything is created: every
// refusal is found here, so that a run fails before its work and
// kestrin-inspect predicts the run by calling this. Refused: a device, a
// directory or a link to one, a read-only file, the same file as one of
// `inputs`, a directory that is missing or takes no new file, and a file
// that another program holds open so that it cannot be replaced (waited
// for as long as the replacement itself waits).
struct OutputPlan {
    OsError error;           // why it cannot be written; the rest is then unset
    std::wstring target;     // the full path, extended-length, so that the temporary beside it fits too
    std::size_t baseAt = 0;  // where its name starts in `target`
    // The entry found, to tell at the end whether it is still the same.
    bool entryExists = false;
    std::uint32_t volume = 0;
    std::uint64_t fileIndex = 0;
};
OutputPlan planOutput(const std::string& name, std::span<const FileRef* const> inputs);

// Whether the name starts with a drive letter that no disk, subst or network
// drive holds.
bool driveUnmapped(const std::string& name);

// Whether the open file `h` is the file standard output writes to.
bool isStandardOutput(Handle h);

}  // namespace kestrin::platform::windows
