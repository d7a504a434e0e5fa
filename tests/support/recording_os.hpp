// An Os that does real file I/O but records the console and pretends about
// terminals, so run-level behaviour can be checked in-process.
#pragma once

#include <string>

#include "platform/os.hpp"
#include "support/console_os.hpp"

namespace kestrin::testing {

class RecordingOs : public ConsoleOs {
public:
    bool terminals = false;  // both standard input and output are terminals
    int keyWaits = 0;
    std::size_t outAtKeyWait = 0;  // how much output preceded the key wait

    platform::Opened openShared(const std::string& name) override { return real().openShared(name); }
    // The output file made is the real one's.
    platform::NewOutput createOutput(const std::string& name, std::span<const FileRef* const> inputs) override {
        return real().createOutput(name, inputs);
    }
    platform::Result<bool> sameFile(platform::Handle h, const std::string& hostPath) override {
        return real().sameFile(h, hostPath);
    }
    platform::Result<std::size_t> read(platform::Handle h, void* b, std::size_t n) override {
        return real().read(h, b, n);
    }
    platform::Result<std::size_t> readAt(platform::Handle h, void* b, std::size_t n, std::int64_t offset) override {
        return real().readAt(h, b, n, offset);
    }
    platform::OsError close(platform::Handle h) override { return real().close(h); }
    bool isTerminal(platform::StdStream) override { return terminals; }
    platform::OsError waitForKey() override {
        ++keyWaits;
        outAtKeyWait = out.size();
        return {};
    }

private:
    static platform::Os& real() { return platform::nativeOs(); }
};

}  // namespace kestrin::testing
