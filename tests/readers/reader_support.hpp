// Small helpers for the reader tests: binary images, a working-directory
// switch, and catching the Stop that ends a run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "support/e2e.hpp"
#include "text/failure.hpp"

namespace kestrin::testing {

// `size` zero bytes with `bytes` placed at `offset`, growing the image when
// they reach past its end.
inline std::string placeAt(std::string image, std::size_t offset, const std::string& bytes) {
    if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size(), '\0');
    image.replace(offset, bytes.size(), bytes);
    return image;
}

// A directory text for the readers: the path with its own separator.
inline std::string dirText(const TempDir& dir) { return dir.path().string() + "/"; }

// Makes `dir` the working directory for the lifetime of the object.
class InDirectory {
public:
    explicit InDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path saved_;
};

// The Stop that `action` ends with, or nothing when it returns normally.
template <class Action>
std::optional<Stop> stopOf(Action&& action) {
    try {
        std::forward<Action>(action)();
    } catch (const Stop& stop) {
        return stop;
    }
    return std::nullopt;
}

}  // namespace kestrin::testing
