#include "watching_os.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host_names.hpp"

namespace kestrin::inspect {
namespace {}  // namespace

WatchingOs::~WatchingOs() {
    // Kept files hold their host handles open until here, so host_ must outlive this object.
    for (const auto& file : kept_) host_.close(file->handle);
}

void WatchingOs::clear() {
    attempts_.clear();
    // These are indexes into attempts_, so they must go with it. A handle still open after clear()
    // can be read on, but its bytes are no longer recorded.
    recordedIn_.clear();
    console_.clear();
    diagnostics_.clear();
    outputBytes_ = 0;
    outputLeft_ = OutputLeft::untouched;
}

platform::Opened WatchingOs::openShared(const std::string& name) {
    platform::Opened opened;
    if (const auto known = outcomes_.find(name); known != outcomes_.end()) {
        const auto& [outcome, file] = known->second;
        // A kept file gets a fresh handle at position 0; a remembered failure is returned as it
        // was, even if the file has appeared since.
        opened = file != nullptr ? openKept(outcome, *file) : outcome;
    } else {
        opened = host_.openShared(name);
        if (opened.ok()) {
            // Another name for a file already kept is served from it too.
            const auto at = opened.hostPath.empty() ? keptAt_.end() : keptAt_.find(opened.hostPath);
            const Kept* file = at != keptAt_.end() ? at->second : keep(opened);
            // On null, opened keeps the host's own handle and nothing goes into outcomes_, so the
            // next open of this name asks the host again.
            if (file != nullptr) {
                // A second name for a kept file has just opened a second host handle; the one held
                // in the Kept is enough.
                if (file->handle != opened.value) host_.close(opened.value);
                opened.value = platform::kNoHandle;
                outcomes_[name] = {opened, file};
                opened = openKept(std::move(opened), *file);
            }
        } else if (opened.error.errorClass != platform::ErrorClass::stopRequested) {
            // A stop request says nothing about the file, so it isn't remembered and a later open
            // of the name tries the host again.
            outcomes_[name] = {opened, nullptr};
        }
    }
    attempts_.push_back({name, false, opened.error, opened.hostPath, {}, {}});
    if (opened.ok()) {
        recordedIn_[opened.value] = attempts_.size() - 1;
        const auto reading = keptOpens_.find(opened.value);
        if (reading != keptOpens_.end()) attempts_.back().size = reading->second.file->bytes.size();
        const bool standardOutput =
            reading != keptOpens_.end() ? reading->second.file->standardOutput : isStandardOutput(opened.value);
        if (!standardOutputRead_ && standardOutput) standardOutputRead_ = name;
    }
    return opened;
}

const WatchingOs::Kept* WatchingOs::keep(const platform::Opened& opened) {
    auto file = std::make_unique<Kept>(Kept{opened.value, {}, isStandardOutput(opened.value)});
    char chunk[64 * 1024];
    for (;;) {
        // The bytes gathered so far give the next offset. A file of exactly kKeptBytes, 2097152,
        // is still kept; one byte more makes the sum below too large.
        const auto got = host_.readAt(opened.value, chunk, sizeof chunk, static_cast<std::int64_t>(file->bytes.size()));
        // A failed read is left to the run, which meets it where it reads;
        // its reads go on from the start by offset.
        if (!got.ok() || file->bytes.size() + got.value > kKeptBytes) {
            unkept_[opened.value] = 0;
            return nullptr;
        }
        if (got.value == 0) break;
        file->bytes.append(chunk, got.value);
    }
    // Each Kept has its own place on the heap, so the pointers in keptAt_, outcomes_ and
    // keptOpens_ stay valid while kept_ grows.
    kept_.push_back(std::move(file));
    if (!opened.hostPath.empty()) keptAt_[opened.hostPath] = kept_.back().get();
    return kept_.back().get();
}

platform::Opened WatchingOs::openKept(platform::Opened outcome, const Kept& file) {
    // Numbers aren't reused after a close, so an old handle can't come to mean a later open.
    outcome.value = nextHandle_++;
    keptOpens_[outcome.value] = KeptOpen{&file};
    return outcome;
}

platform::Result<bool> WatchingOs::sameFile(platform::Handle h, const std::string& hostPath) {
    const auto reading = keptOpens_.find(h);
    return host_.sameFile(reading != keptOpens_.end() ? reading->second.file->handle : h, hostPath);
}

// TOMCAT.BBS as the run would write it: its bytes go to the sink, and what
// the run leaves is recorded.
class WatchingOs::RecordingOutput final : public platform::OutputFile {
public:
    RecordingOutput(WatchingOs& os, bool inPlace) : os_(os), inPlace_(inPlace) {}
    platform::Result<std::size_t> write(const void* data, std::size_t size) override {
        // Writing leaves outputLeft_ alone: an output dropped before commit() or commitEmpty()
        // doesn't count as having replaced the old file.
        os_.outputBytes_ += size;
        if (os_.sink_) os_.sink_(std::string_view(static_cast<const char*>(data), size));
        return {size, {}};
    }
    platform::OsError commit() override {
        os_.outputLeft_ = OutputLeft::written;
        return {};
    }
    platform::OsError commitEmpty() override {
        os_.outputLeft_ = OutputLeft::empty;
        return {};
    }
    bool inPlace() const override { return inPlace_; }

private:
    WatchingOs& os_;
    bool inPlace_;
};

platform::NewOutput WatchingOs::createOutput(const std::string& name, std::span<const FileRef* const> inputs) {
    auto known = probes_.find(name);
    // The first probe of a name answers for it from then on, whatever inputs later calls pass.
    if (known == probes_.end()) known = probes_.emplace(name, probeCreate(name, inputs)).first;
    const OutputProbe& probed = known->second;
    attempts_.push_back({name, true, probed.opened.error, probed.opened.hostPath, {}, {}});
    if (!probed.opened.ok()) return {nullptr, probed.opened.error, probed.opened.hostPath};
    return {std::make_unique<RecordingOutput>(*this, probed.inPlace), {}, probed.opened.hostPath};
}

platform::Result<std::size_t> WatchingOs::read(platform::Handle h, void* buffer, std::size_t size) {
    platform::Result<std::size_t> got;
    if (const auto found = keptOpens_.find(h); found != keptOpens_.end()) {
        KeptOpen& reading = found->second;
        const std::string& bytes = reading.file->bytes;
        // Nothing is read, but a stop asked for is reported as the host reports it.
        got = host_.read(reading.file->handle, buffer, 0);
        if (got.ok() && reading.position < bytes.size()) {
            // With 100 bytes kept and a buffer of 64, successive reads copy 64, then 36, then
            // nothing.
            got.value = std::min<std::size_t>(size, bytes.size() - reading.position);
            std::memcpy(buffer, bytes.data() + reading.position, got.value);
            reading.position += got.value;
        }
    } else if (const auto unkept = unkept_.find(h); unkept != unkept_.end()) {
        got = host_.readAt(h, buffer, size, static_cast<std::int64_t>(unkept->second));
        if (got.ok()) unkept->second += got.value;
    } else {
        got = host_.read(h, buffer, size);
    }
    if (const auto kept = recordedIn_.find(h); kept != recordedIn_.end() && got.ok()) {
        std::string& bytes = attempts_[kept->second].bytes;
        // The record stops growing at kKeptBytes while the caller still gets the full read. This
        // cap also keeps the subtraction from wrapping below zero.
        bytes.append(static_cast<const char*>(buffer), std::min(got.value, kKeptBytes - bytes.size()));
    }
    return got;
}

platform::Result<std::size_t> WatchingOs::readAt(platform::Handle h, void* buffer, std::size_t size,
                                                 std::int64_t offset) {
    // Reads by offset may jump about, so recording ends here for this handle; what read() recorded
    // before stays.
    recordedIn_.erase(h);
    const auto found = keptOpens_.find(h);
    if (found == keptOpens_.end()) return host_.readAt(h, buffer, size, offset);
    // Nothing is read, but the host's answer to the offset and to a stop
    // asked for stays the host's.
    auto got = host_.readAt(found->second.file->handle, buffer, 0, offset);
    const std::string& bytes = found->second.file->bytes;
    // A negative offset becomes a huge unsigned number, fails this test and copies nothing.
    if (got.ok() && static_cast<std::uint64_t>(offset) < bytes.size()) {
        const auto from = static_cast<std::size_t>(offset);
        got.value = std::min(size, bytes.size() - from);
        std::memcpy(buffer, bytes.data() + from, got.value);
    }
    return got;
}

platform::OsError WatchingOs::close(platform::Handle h) {
    recordedIn_.erase(h);
    unkept_.erase(h);
    if (keptOpens_.erase(h) != 0) return {};
    return host_.close(h);
}

platform::Result<std::size_t> WatchingOs::writeStd(platform::StdStream stream, std::string_view bytes) {
    (stream == platform::StdStream::error ? diagnostics_ : console_).append(bytes);
    return {bytes.size(), {}};
}

}  // namespace kestrin::inspect
