// The host directories the DOS name resolver looks through, read with
// getdents64 and stat.
#pragma once

#include "names/dos_names.hpp"

namespace kestrin::platform {

class PosixDirectories final : public names::HostDirectories {
public:
    names::EntryKind kind(const std::string& hostPath) override;
    int list(const std::string& hostDirectory, std::vector<names::Entry>& entries) override;
};

}  // namespace kestrin::platform
