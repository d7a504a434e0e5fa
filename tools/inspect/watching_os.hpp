// The file system and console as kestrin sees them, with nothing written: every
// open is recorded, TOMCAT.BBS is only probed and its bytes go to a sink, and
// the console and stderr lines are kept instead of printed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os.hpp"

namespace kestrin::inspect {

class WatchingOs final : public platform::Os {
public:
    struct Attempt {
        std::string name;  // as handed to the file system
        bool create = false;
        platform::OsError error;
        std::string hostPath;  // where it led, or the path tried last
        std::string bytes;     // read through it from the start, up to kKeptBytes; none once it seeks
    };
    static constexpr std::size_t kKeptBytes = 2 * 1024 * 1024;

    explicit WatchingOs(platform::Os& host) : host_(host) {}

    // Where TOMCAT.BBS's bytes go; by default they are only counted.
    void sendOutputTo(std::function<void(std::string_view)> sink) { sink_ = std::move(sink); }
    // Forgets what earlier runs left here.
    void clear();

    const std::vector<Attempt>& attempts() const { return attempts_; }
    // The name of a file opened here that is also standard output, if any.
    const std::optional<std::string>& standardOutputRead() const { return standardOutputRead_; }
    const std::string& console() const { return console_; }
    const std::string& diagnostics() const { return diagnostics_; }
    std::uint64_t outputBytes() const { return outputBytes_; }
    // What the run would leave in TOMCAT.BBS: what was written, an empty
    // file, or the old file as it was.
    enum class OutputLeft { untouched, written, empty };
    OutputLeft outputLeft() const { return outputLeft_; }

    platform::Opened openShared(const std::string& name) override;
    // Whether TOMCAT.BBS could be replaced is probed; nothing is created, so
    // committing, leaving empty and abandoning only record what the run left.
    platform::Replacing createReplacement(const std::string& name) override;
    platform::OsError commitReplacement(platform::Replacement& file) override;
    platform::OsError commitEmpty(platform::Replacement& file) override;
    void abandonReplacement(platform::Replacement& file) override { file.handle = platform::kNoHandle; }
    platform::Result<bool> sameFile(platform::Handle h, const std::string& hostPath) override {
        return host_.sameFile(h, hostPath);
    }
    platform::Result<std::size_t> read(platform::Handle h, void* buffer, std::size_t size) override;
    platform::Result<std::size_t> write(platform::Handle h, const void* data, std::size_t size) override;
    platform::OsError seek(platform::Handle h, std::int64_t offset) override;
    platform::OsError close(platform::Handle h) override;
    bool isTerminal(platform::StdStream) override { return false; }
    platform::OsError waitForKey() override { return {}; }
    platform::Result<std::size_t> writeStd(platform::StdStream stream, std::string_view bytes) override;
    // The inspector's own standard handles are the host's business.
    platform::OsError prepareStandardHandles() override { return {}; }

private:
    platform::Os& host_;
    std::vector<Attempt> attempts_;
    std::map<platform::Handle, std::size_t> reading_;
    std::optional<std::string> standardOutputRead_;  // open handles whose bytes are kept, by attempt
    std::function<void(std::string_view)> sink_;
    std::string console_;
    std::string diagnostics_;
    std::uint64_t outputBytes_ = 0;
    OutputLeft outputLeft_ = OutputLeft::untouched;
};

}  // namespace kestrin::inspect
