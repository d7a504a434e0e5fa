// An Os that keeps its files in memory, for the unit tests, the fuzzers and
// the micro-benchmarks: host files and master files are served without
// touching the disk. Reads may be cut short on a schedule, as a real file
// system may do, to move block edges around small inputs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os.hpp"
#include "support/console_os.hpp"

namespace kestrin::testing {

class MemoryOs : public ConsoleOs {
public:
    std::map<std::string, std::string> files;
    // The size of every write to a file, in order: the blocks handed to the file system.
    std::vector<std::size_t> writeSizes;
    // False: writes to files succeed but are not kept (for measuring).
    bool keepWrites = true;

    // 0: every read gets what it asks for. Otherwise the read sizes come from
    // a small generator seeded with it, between 1 and 1,024 bytes.
    void cutReads(std::uint8_t schedule) {
        schedule_ = schedule;
        state_ = 0x9E3779B9u ^ schedule;
    }

    platform::Opened openShared(const std::string& name) override {
        auto it = files.find(name);
        if (it == files.end()) return {platform::kNoHandle, missing()};
        return {open(name), {}};
    }
    // The output is written under a name of its own and moved in place.
    platform::NewOutput createOutput(const std::string& name, std::span<const FileRef* const>) override {
        files[kStaged + name].clear();
        return {std::make_unique<Output>(*this, name), {}, name};
    }
    platform::Result<bool> sameFile(platform::Handle h, const std::string& hostPath) override {
        return {handle(h).name == hostPath, {}};
    }
    platform::Result<std::size_t> read(platform::Handle h, void* buffer, std::size_t size) override {
        Open& o = handle(h);
        const std::string& bytes = files.at(o.name);
        std::size_t n = o.at >= bytes.size() ? 0 : std::min(size, bytes.size() - o.at);
        if (schedule_ != 0 && n > 0) n = std::min<std::size_t>(n, nextCut());
        if (n > 0) std::memcpy(buffer, bytes.data() + o.at, n);
        o.at += n;
        return {n, {}};
    }
    platform::Result<std::size_t> readAt(platform::Handle h, void* buffer, std::size_t size,
                                         std::int64_t offset) override {
        handle(h).at = static_cast<std::size_t>(offset);
        return read(h, buffer, size);
    }
    platform::OsError close(platform::Handle h) override {
        open_.erase(handle(h).id);
        return {};
    }
    bool isTerminal(platform::StdStream) override { return false; }
    platform::OsError waitForKey() override { return {}; }

    // Handles still open: every reader closes what it opened.
    std::size_t openCount() const { return open_.size(); }

private:
    class Output final : public platform::OutputFile {
    public:
        Output(MemoryOs& os, std::string target) : os_(os), target_(std::move(target)) {}
        ~Output() override { os_.files.erase(staged()); }
        platform::Result<std::size_t> write(const void* data, std::size_t size) override {
            if (os_.keepWrites) {
                os_.writeSizes.push_back(size);
                os_.files[staged()].append(static_cast<const char*>(data), size);
            }
            return {size, {}};
        }
        platform::OsError commit() override {
            os_.files[target_] = std::move(os_.files[staged()]);
            return {};
        }
        platform::OsError commitEmpty() override {
            os_.files[target_].clear();
            return {};
        }
        bool inPlace() const override { return false; }

    private:
        std::string staged() const { return kStaged + target_; }
        MemoryOs& os_;
        std::string target_;
    };

    struct Open {
        platform::Handle id;
        std::string name;
        std::size_t at = 0;
    };

    static platform::OsError missing() { return {2, platform::ErrorClass::other, "No such file or directory"}; }
    platform::Handle open(const std::string& name) {
        const platform::Handle id = next_++;
        open_[id] = Open{id, name, 0};
        return id;
    }
    Open& handle(platform::Handle h) { return open_.at(h); }
    std::size_t nextCut() {
        state_ = state_ * 1664525u + 1013904223u;
        const std::uint32_t r = state_ >> 8;
        // Mostly tiny reads, sometimes a few hundred bytes.
        return (r & 3) == 0 ? 1 + (r >> 2) % 1024 : 1 + (r >> 2) % 8;
    }

    static constexpr const char* kStaged = "staged for ";
    std::map<platform::Handle, Open> open_;
    platform::Handle next_ = 3;
    std::uint8_t schedule_ = 0;
    std::uint32_t state_ = 0;
};

}  // namespace kestrin::testing
