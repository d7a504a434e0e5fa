// One input file served from memory, whatever name is opened, so that the
// line reader and the copy loop run without system calls. What is written
// is collected, or only let through where collecting it would be measured.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/os.hpp"

namespace kestrin::testing {

class MemoryOs final : public platform::Os {
public:
    enum class Writes { kept, discarded };

    explicit MemoryOs(std::string input, Writes writes = Writes::kept)
        : input_(std::move(input)), keep_(writes == Writes::kept) {}

    std::string written;
    std::vector<std::size_t> writes;  // the size of each write

    // Serves the input again from its start.
    void rewind() { at_ = 0; }

    platform::Opened openShared(const std::string&) override { return {3, {}}; }
    platform::Opened createOrEmpty(const std::string&) override { return {4, {}}; }
    platform::Result<std::size_t> read(platform::Handle, void* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, input_.size() - at_);
        std::memcpy(buffer, input_.data() + at_, n);
        at_ += n;
        return {n, {}};
    }
    platform::Result<std::size_t> write(platform::Handle, const void* data, std::size_t size) override {
        if (keep_) {
            written.append(static_cast<const char*>(data), size);
            writes.push_back(size);
        }
        return {size, {}};
    }
    platform::OsError seek(platform::Handle, std::int64_t) override { return {}; }
    platform::OsError close(platform::Handle) override { return {}; }
    bool isTerminal(platform::StdStream) override { return false; }
    void waitForKey() override {}
    platform::Result<std::size_t> writeStd(platform::StdStream, std::string_view bytes) override {
        return {bytes.size(), {}};
    }
    platform::OsError prepareStandardHandles() override { return {}; }

private:
    std::string input_;
    bool keep_;
    std::size_t at_ = 0;
};

}  // namespace kestrin::testing
