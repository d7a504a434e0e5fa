// The console half of the Os doubles: standard output and error kept in
// memory, and standard handles that need no preparing.
#pragma once

#include <string>
#include <string_view>

#include "platform/os.hpp"

namespace kestrin::testing {

class ConsoleOs : public platform::Os {
public:
    std::string out;  // standard output
    std::string err;  // standard error

    platform::Result<std::size_t> writeStd(platform::StdStream stream, std::string_view bytes) override {
        (stream == platform::StdStream::error ? err : out).append(bytes);
        return {bytes.size(), {}};
    }
    platform::OsError prepareProcess() override { return {}; }
};

}  // namespace kestrin::testing
