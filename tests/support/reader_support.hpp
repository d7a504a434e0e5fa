// Small helpers for the reader and failure tests: binary images, a
// working-directory switch, and catching and checking the failure that ends a
// run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "failure/failure.hpp"
#include "support/e2e.hpp"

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

// The Failure that `action` ends with, or nothing when it returns normally.
template <class Action>
std::optional<Failure> failureOf(Action&& action) {
    try {
        std::forward<Action>(action)();
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

// `stop` is there, armed (not left to the report) and of `kind`; an open-failure stop prints `message` as its
// one line, a silent stop prints nothing; its diagnostic holds every one of
// `fragments` (the file's name as formed, the reason).
inline void expectStop(const std::optional<Failure>& stop, Ending kind, const std::string& message,
                       const std::vector<std::string>& fragments) {
    ASSERT_TRUE(stop.has_value());
    EXPECT_TRUE(stop->hasEnding()) << stop->reason();
    EXPECT_EQ(stop->ending(), kind);
    if (kind == Ending::openFailure)
        EXPECT_EQ(stop->messageTexts(), std::vector<std::string>{message});
    else
        EXPECT_TRUE(stop->messageTexts().empty());
    const std::string diagnostic = stop->diagnostic();
    for (const auto& fragment : fragments)
        EXPECT_NE(diagnostic.find(fragment), std::string::npos) << fragment << " in " << diagnostic;
}

}  // namespace kestrin::testing
