#include "watching_os.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "host_names.hpp"

namespace kestrin::inspect {
namespace {

// Stands for TOMCAT.BBS; no descriptor of the host reaches it.
constexpr platform::Handle kOutputHandle = std::numeric_limits<platform::Handle>::max();

platform::OsError refused() { return platform::OsError{EBADF, platform::ErrorClass::other, "not open here"}; }

}  // namespace

void WatchingOs::clear() {
    attempts_.clear();
    reading_.clear();
    console_.clear();
    diagnostics_.clear();
    outputBytes_ = 0;
    outputLeft_ = OutputLeft::untouched;
}

platform::Opened WatchingOs::openShared(const std::string& name) {
    platform::Opened opened = host_.openShared(name);
    attempts_.push_back({name, false, opened.error, opened.hostPath, {}});
    if (opened.ok()) {
        reading_[opened.value] = attempts_.size() - 1;
        if (!standardOutputRead_ && isStandardOutput(opened.value)) standardOutputRead_ = name;
    }
    return opened;
}

platform::Replacing WatchingOs::createReplacement(const std::string& name) {
    platform::Opened probed = probeCreate(name);
    attempts_.push_back({name, true, probed.error, probed.hostPath, {}});
    if (!probed.ok()) return {{}, std::move(probed.error), std::move(probed.hostPath)};
    platform::Replacement file(*this);
    file.handle = kOutputHandle;
    file.target = probed.hostPath;
    return {std::move(file), {}, std::move(probed.hostPath)};
}

platform::OsError WatchingOs::commitReplacement(platform::Replacement& file) {
    file.handle = platform::kNoHandle;
    outputLeft_ = OutputLeft::written;
    return {};
}

platform::OsError WatchingOs::commitEmpty(platform::Replacement& file) {
    file.handle = platform::kNoHandle;
    outputLeft_ = OutputLeft::empty;
    return {};
}

platform::Result<std::size_t> WatchingOs::read(platform::Handle h, void* buffer, std::size_t size) {
    if (h == kOutputHandle) return {0, refused()};
    auto got = host_.read(h, buffer, size);
    if (const auto kept = reading_.find(h); kept != reading_.end() && got.ok()) {
        std::string& bytes = attempts_[kept->second].bytes;
        bytes.append(static_cast<const char*>(buffer), std::min(got.value, kKeptBytes - bytes.size()));
    }
    return got;
}

platform::Result<std::size_t> WatchingOs::write(platform::Handle h, const void* data, std::size_t size) {
    // Only TOMCAT.BBS is ever written, and never to the file system.
    if (h != kOutputHandle) return {0, refused()};
    outputBytes_ += size;
    if (sink_) sink_(std::string_view(static_cast<const char*>(data), size));
    return {size, {}};
}

platform::OsError WatchingOs::seek(platform::Handle h, std::int64_t offset) {
    if (h == kOutputHandle) return refused();
    reading_.erase(h);
    return host_.seek(h, offset);
}

platform::OsError WatchingOs::close(platform::Handle h) {
    if (h == kOutputHandle) return {};
    reading_.erase(h);
    return host_.close(h);
}

platform::Result<std::size_t> WatchingOs::writeStd(platform::StdStream stream, std::string_view bytes) {
    (stream == platform::StdStream::error ? diagnostics_ : console_).append(bytes);
    return {bytes.size(), {}};
}

}  // namespace kestrin::inspect
