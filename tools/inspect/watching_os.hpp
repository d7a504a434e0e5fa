// The file system and console as kestrin sees them, with nothing written: every
// open is recorded, TOMCAT.BBS is only probed and its bytes go to a sink, and
// the console and stderr lines are kept instead of printed. Each file of up to
// kKeptBytes is read from disk once, whole, at its first open, and every later
// open of the same name or host path is served from those bytes, so that all
// runs over one WatchingOs see the same files; a larger file is read from disk
// at each open.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_names.hpp"
#include "platform/os.hpp"

namespace kestrin::inspect {

class WatchingOs final : public platform::Os {
public:
    struct Attempt {
        std::string name;  // as handed to the file system
        bool create = false;
        platform::OsError error;
        std::string hostPath;               // where it led, or the path tried last
        std::string bytes;                  // read through it from the start, up to kKeptBytes; none after readAt
        std::optional<std::uint64_t> size;  // of the file as kept, when it is kept whole
    };
    static constexpr std::size_t kKeptBytes = 2 * 1024 * 1024;

    explicit WatchingOs(platform::Os& host) : host_(host) {}
    WatchingOs(const WatchingOs&) = delete;
    WatchingOs& operator=(const WatchingOs&) = delete;
    ~WatchingOs() override;

    // Where TOMCAT.BBS's bytes go; by default they are only counted.
    void sendOutputTo(std::function<void(std::string_view)> sink) { sink_ = std::move(sink); }
    // Forgets what earlier runs left here, but not the files kept.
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
    // Whether TOMCAT.BBS could be written is probed by the run's own plan;
    // nothing is created: the output file returned sends its bytes to the
    // sink and records what the run left.
    platform::NewOutput createOutput(const std::string& name, std::span<const FileRef* const> inputs) override;
    platform::Result<bool> sameFile(platform::Handle h, const std::string& hostPath) override;
    platform::Result<std::size_t> read(platform::Handle h, void* buffer, std::size_t size) override;
    platform::Result<std::size_t> readAt(platform::Handle h, void* buffer, std::size_t size,
                                         std::int64_t offset) override;
    platform::OsError close(platform::Handle h) override;
    bool isTerminal(platform::StdStream) override { return false; }
    platform::OsError waitForKey() override { return {}; }
    platform::Result<std::size_t> writeStd(platform::StdStream stream, std::string_view bytes) override;
    // The inspector's own standard handles are the host's business.
    platform::OsError prepareProcess() override { return {}; }

private:
    // Far above the host's own handles, below TOMCAT.BBS's stand-in.
    static constexpr platform::Handle kFirstKeptHandle = 0x40000000;

    // A file read whole at its first open; the host's handle stays open
    // behind it for the checks of identity and of a stop asked for.
    struct Kept {
        platform::Handle handle;
        std::string bytes;
        bool standardOutput;
    };
    // An open of a kept file: handed out in place of a host handle.
    struct KeptOpen {
        const Kept* file;
        std::uint64_t position = 0;
    };

    // A handle onto `file`, which `outcome`'s open led to.
    platform::Opened openKept(platform::Opened outcome, const Kept& file);
    // Reads the host's newly opened file whole, if it is small enough; none
    // leaves the host's handle to be read from its start, by offset.
    const Kept* keep(const platform::Opened& opened);

    platform::Os& host_;
    std::vector<Attempt> attempts_;
    std::map<platform::Handle, std::size_t> recordedIn_;  // open handles whose bytes an attempt records, by attempt
    // The first open's outcome by name, with its file, for the names whose
    // file is kept or that led to no file.
    std::map<std::string, std::pair<platform::Opened, const Kept*>> outcomes_;
    std::vector<std::unique_ptr<Kept>> kept_;
    std::map<std::string, const Kept*> keptAt_;  // by host path
    std::map<platform::Handle, KeptOpen> keptOpens_;
    std::map<platform::Handle, std::uint64_t> unkept_;  // the host's handles too large to keep: where read() goes on
    platform::Handle nextHandle_ = kFirstKeptHandle;
    class RecordingOutput;
    std::map<std::string, OutputProbe> probes_;  // createOutput's probe, by name
    std::optional<std::string> standardOutputRead_;
    std::function<void(std::string_view)> sink_;
    std::string console_;
    std::string diagnostics_;
    std::uint64_t outputBytes_ = 0;
    OutputLeft outputLeft_ = OutputLeft::untouched;
};

}  // namespace kestrin::inspect
