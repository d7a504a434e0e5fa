// An Os that does real file I/O but records the console and pretends about
// terminals, so run-level behaviour can be checked in-process.
#pragma once

#include <string>

#include "platform/os.hpp"

namespace kestrin::testing {

class RecordingOs : public platform::Os {
public:
    std::string out;
    std::string err;
    bool terminals = false;  // both standard input and output are terminals
    int keyWaits = 0;
    std::size_t outAtKeyWait = 0;  // how much output preceded the key wait

    platform::Opened openShared(const std::string& name) override { return real().openShared(name); }
    platform::Opened createOrEmpty(const std::string& name) override { return real().createOrEmpty(name); }
    platform::Result<std::size_t> read(platform::Handle h, void* b, std::size_t n) override {
        return real().read(h, b, n);
    }
    platform::Result<std::size_t> write(platform::Handle h, const void* d, std::size_t n) override {
        return real().write(h, d, n);
    }
    platform::OsError seek(platform::Handle h, std::int64_t offset) override { return real().seek(h, offset); }
    platform::OsError close(platform::Handle h) override { return real().close(h); }
    bool isTerminal(platform::StdStream) override { return terminals; }
    void waitForKey() override {
        ++keyWaits;
        outAtKeyWait = out.size();
    }
    platform::Result<std::size_t> writeStd(platform::StdStream stream, std::string_view bytes) override {
        (stream == platform::StdStream::error ? err : out).append(bytes);
        return {bytes.size(), {}};
    }
    platform::OsError prepareStandardHandles() override { return {}; }

private:
    static platform::Os& real() { return platform::nativeOs(); }
};

}  // namespace kestrin::testing
