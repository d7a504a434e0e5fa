// WatchingOs serves every open after a file's first from the bytes that open
// read, as the file stood then; a file too large to keep is read as it is.
#include "inspect/watching_os.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/memory_os.hpp"

namespace kestrin::inspect {
namespace {

using testing::MemoryOs;

// Everything from the position on, or from `offset` by positioned reads.
std::string readAll(platform::Os& os, platform::Handle h, std::optional<std::int64_t> offset = {}) {
    std::string bytes;
    char chunk[7];  // short reads, so that positions inside the file count
    for (;;) {
        const auto got = offset ? os.readAt(h, chunk, sizeof chunk, *offset + static_cast<std::int64_t>(bytes.size()))
                                : os.read(h, chunk, sizeof chunk);
        EXPECT_TRUE(got.ok());
        if (!got.ok() || got.value == 0) return bytes;
        bytes.append(chunk, got.value);
    }
}

TEST(WatchingOs, LaterOpensSeeTheFileAsItsFirstOpenRead) {
    MemoryOs host;
    host.cutReads(5);
    host.files["USERS.DAT"] = "first record, second record";
    {
        WatchingOs os(host);
        const platform::Opened first = os.openShared("USERS.DAT");
        ASSERT_TRUE(first.ok());
        EXPECT_EQ(readAll(os, first.value), "first record, second record");
        EXPECT_EQ(os.attempts().back().bytes, "first record, second record");
        EXPECT_FALSE(os.close(first.value));
        ASSERT_FALSE(os.openShared("ABSENT.DAT").ok());

        host.files["USERS.DAT"] = "changed";
        host.files["ABSENT.DAT"] = "there now";
        os.clear();
        const platform::Opened again = os.openShared("USERS.DAT");
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(os.attempts().back().size, 27u);
        EXPECT_EQ(readAll(os, again.value, 14), "second record");
        EXPECT_EQ(readAll(os, again.value, 1000), "");  // past the end: nothing more
        EXPECT_EQ(readAll(os, again.value, 0), "first record, second record");
        const auto same = os.sameFile(again.value, "USERS.DAT");
        EXPECT_TRUE(same.ok() && same.value);
        EXPECT_FALSE(os.close(again.value));
        EXPECT_FALSE(os.openShared("ABSENT.DAT").ok()) << "a name that led nowhere still leads nowhere";
        EXPECT_EQ(host.openCount(), 1u);  // the host's handle behind the kept file
    }
    EXPECT_EQ(host.openCount(), 0u);
}

TEST(WatchingOs, AFileLargerThanItKeepsIsReadFromTheHostEachTime) {
    MemoryOs host;
    const std::string large(WatchingOs::kKeptBytes + 1, 'x');
    host.files["MASTER.TXT"] = large;
    WatchingOs os(host);
    const platform::Opened first = os.openShared("MASTER.TXT");
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(os.attempts().back().size);
    EXPECT_EQ(readAll(os, first.value), large) << "read from its start";
    EXPECT_FALSE(os.close(first.value));

    host.files["MASTER.TXT"] = large + "y";
    const platform::Opened again = os.openShared("MASTER.TXT");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(readAll(os, again.value), large + "y");
    EXPECT_FALSE(os.close(again.value));
    EXPECT_EQ(host.openCount(), 0u);
}

}  // namespace
}  // namespace kestrin::inspect
