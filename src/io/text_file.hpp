// Text files: line input with the DOS line-end rules, and TOMCAT.BBS output.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "failure/failure.hpp"
#include "platform/os.hpp"
#include "text/text.hpp"

namespace kestrin {

// Which bytes end a line.
enum class LineEnds {
    // CR ends a line, an LF right after it belongs to the line end; any other
    // LF is part of the line, and so is a CR right after such an LF.
    dos,
    // CR, LF, CR LF and LF CR each end a line (host files written on Unix).
    any,
};

inline constexpr std::size_t kIoBufferSize = 64 * 1024;  // whole 512-byte blocks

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

    // Whether the data has ended: no next byte, or the next byte is Ctrl-Z.
    // Reads ahead without consuming. Failure on a read error.
    bool atEnd();
    // The next line, valid until the next call. NUL bytes are dropped; a
    // line of 32,767 characters or more, a read error, or reading after the
    // end of the data is a Failure.
    std::string_view readLine();
    // Several lines at once, where that gives the same as reading them one by
    // one: whole lines from the current block, each ending with CR LF and
    // holding no other CR or LF, no NUL and no Ctrl-Z, at most `limit` bytes
    // together (line ends included), valid until the next call. Empty when
    // the block does not allow it. Never fails; call it after atEnd().
    std::string_view readWholeLines(std::size_t limit);
    void close();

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
    bool physicalEnd_ = false;
    bool dataEnded_ = false;  // a Ctrl-Z was reached
    // The block holds no NUL, no Ctrl-Z and no line feed outside a CR LF
    // pair, so each of its CRs ends a line: lines can be taken in place.
    bool blockClean_ = false;
    // Moreover every CR but a last byte is followed by an LF: the block is
    // whole CR LF lines, which can be handed out many at a time.
    bool blockCrLf_ = false;
    std::string line_;  // used when a line has to be assembled
};

// TOMCAT.BBS: created or emptied, written in whole blocks, CR LF after each line.
class TextOutput {
public:
    TextOutput(platform::Os& os, FileRef where);  // Failure when it cannot be created
    ~TextOutput();                                // closes without writing out
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;

    // Failure when a block cannot be written; that block is then lost.
    void writeLine(std::string_view text);
    // A line written in pieces: write() them, then endLine().
    void write(std::string_view bytes) {
        if (bytes.size() <= kIoBufferSize - used_ - 1) {  // stays short of a full block
            std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
        } else {
            writeSlow(bytes);
        }
    }
    void endLine() { write("\r\n"); }

    // For a writer that places bytes itself: the free part of the current
    // block, past whose end kSpare more bytes may be scribbled on (they are
    // never written out unless filled in again); then how many were filled.
    static constexpr std::size_t kSpare = 32;
    char* freeSpace() { return buffer_.get() + used_; }
    std::size_t freeSize() const { return kIoBufferSize - used_; }
    void filled(std::size_t size) { used_ += size; }
    // Writes out what the buffer holds and closes; Failure when either fails.
    void close();
    const FileRef& where() const { return where_; }
    bool isOpen() const { return handle_ != platform::kNoHandle; }

private:
    void writeSlow(std::string_view bytes);
    void flush();

    platform::Os& os_;
    FileRef where_;
    platform::Handle handle_ = platform::kNoHandle;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

}  // namespace kestrin
