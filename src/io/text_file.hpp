// Text files: line input with the DOS line-end rules, and TOMCAT.BBS output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "failure/failure.hpp"
#include "platform/os.hpp"
#include "text/text.hpp"

namespace kestrin {

// The bytes the line rules act on: the line ends, NUL (dropped) and Ctrl-Z
// (the end of the data).
inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';
inline constexpr char kNul = '\0';
inline constexpr char kCtrlZ = '\x1a';

// Which bytes end a line.
enum class LineEnds {
    // CR ends a line, an LF right after it belongs to the line end; any other
    // LF is part of the line, and so is a CR right after such an LF.
    dos,
    // CR, LF, CR LF and LF CR each end a line (host files written on Unix).
    any,
};

inline constexpr std::size_t kIoBufferSize = 64 * 1024;  // whole 512-byte blocks
// A text input that delivers more than this fails: no master, DOOR.SYS or
// TOMCAT.CFG comes near it, and a file that keeps delivering would hold the
// caller's node forever.
inline constexpr std::uint64_t kLongestTextInput = std::uint64_t{256} << 20;

// Every failure names this file in its diagnostic.
class TextInput {
public:
    // Failure when the file cannot be opened (missing, not a regular file, ...).
    TextInput(platform::Os& os, FileRef where, LineEnds lineEnds);
    // For a file that may well be missing: a failed open (or no memory for
    // the buffer) leaves the input closed instead (see isOpen), since
    // throwing costs more than the run.
    struct IfPresent {};
    TextInput(platform::Os& os, FileRef where, LineEnds lineEnds, IfPresent) noexcept;
    ~TextInput();
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;

    // Whether the data has ended (no next byte, or Ctrl-Z), read ahead
    // without consuming; Failure on a read error.
    bool atEnd();
    // The next line, valid until the next call. NUL bytes are dropped; a
    // line of 32,767 characters or more, a read error, or reading after the
    // end of the data is a Failure.
    std::string_view readLine();
    void close();
    // Whether the open file is the one at `hostPath`, links followed;
    // Failure when that cannot be told.
    bool isFileAt(const std::string& hostPath) const;

    bool isOpen() const { return handle_ != platform::kNoHandle; }
    const FileRef& where() const { return where_; }

private:
    platform::Opened open();
    bool fill();  // false at the physical end of the file
    [[noreturn]] void fail(const platform::OsError& error, std::string_view doing) const;

    platform::Os& os_;
    FileRef where_;
    LineEnds lineEnds_;
    platform::Handle handle_ = platform::kNoHandle;
    std::unique_ptr<char[]> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    std::uint64_t delivered_ = 0;
    bool physicalEnd_ = false;
    bool dataEnded_ = false;  // a Ctrl-Z was reached
    std::string line_;        // a line whose bytes do not stand together in the block
};

// TOMCAT.BBS: written in whole blocks into a new file that takes the place
// of the old one only when it is complete.
class TextOutput {
public:
    // Failure when it cannot be created, or is the same file as one of
    // `inputs`; the old file is then untouched. Going without close() or
    // leaveEmpty() discards what was written.
    TextOutput(platform::Os& os, FileRef where, std::span<const FileRef* const> inputs = {});
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;

    // Bytes after those written before, line ends included. Failure when a
    // block cannot be written; that block is then lost.
    void write(std::string_view bytes) {
        if (bytes.size() < kIoBufferSize - used_) {  // stays short of a full block
            std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
        } else {
            writeSlow(bytes);
        }
    }

    // Writes out the buffer and puts the new file in place of the old one;
    // Failure when either fails, and then the old file stays.
    void close();
    // Replaces the old file by an empty one unless close() put the new one
    // in place; Failure when that cannot be done.
    void leaveEmpty();
    const FileRef& where() const { return where_; }

private:
    void writeSlow(std::string_view bytes);
    void flush();

    FileRef where_;
    std::unique_ptr<platform::OutputFile> file_;
    bool committed_ = false;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

}  // namespace kestrin
