// Many nodes at once for callers in the same conference: they all write the
// same TOMCAT.BBS. Whatever the order, it must end as one caller's complete
// output, and a reader looking meanwhile must only ever see a complete one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "failure/failure.hpp"
#include "support/bbs_run.hpp"
#include "support/host.hpp"

namespace kestrin::testing {
namespace {

namespace fs = std::filesystem;
using fixtures::Bbs;

// A file's bytes told apart by length and hash: the outputs compared here
// are a megabyte each.
using Print = std::pair<std::size_t, std::size_t>;
Print printOf(std::string_view bytes) { return {bytes.size(), std::hash<std::string_view>{}(bytes)}; }

// The BBS of one conference with `nodes` node directories NODE1... below
// `root`, node n's caller having user record n; the host files lie beside
// the nodes, the master files (if any) in them.
void writeNodes(const fs::path& root, int nodes, const std::function<std::optional<std::string>(int)>& masterOf) {
    Bbs bbs = sampleBbs();
    bbs.dropFile->configDir = "../CFG/";
    bbs.dropFile->userFileDir = "../USERS/";
    for (auto& conference : bbs.confDesc->conferences) conference.dir = "../" + conference.dir;
    bbs.allUsers->records.resize(static_cast<std::size_t>(nodes) + 1);
    for (int n = 0; n <= nodes; ++n) {
        auto& user = bbs.allUsers->records[static_cast<std::size_t>(n)];
        user.lastUseDate = fixtures::dayNumber(1992, 1 + n % 12, 1 + n);
        user.lastUseTime = 3600 + n * 61;
        user.maxDown = static_cast<std::int16_t>(100 + n);
        user.maxAtt = static_cast<std::int16_t>(n);
    }
    for (int n = 1; n <= nodes; ++n) {
        bbs.dropFile->userRecordNumber = std::to_string(n);
        bbs.master = masterOf(n);
        fixtures::writeBbs(root / ("NODE" + std::to_string(n)), bbs);
        // The other nodes share the host files written with the first.
        bbs.makewild.reset();
        bbs.confDesc.reset();
        bbs.doorConfigInConfigDir.reset();
        bbs.allUsers.reset();
        bbs.makeConferenceDirs = false;
    }
}

// Lines that differ from caller to caller all through the file.
std::string masterOfSize(std::size_t bytes) {
    std::string master;
    for (int line = 0; master.size() < bytes; ++line)
        master +=
            "Line " + std::to_string(line) + ": last call @TCDATE@ @TCTIME@, @MAXDOWN@ down, @MAXATT@ attached\r\n";
    return master;
}

// Reads TOMCAT.BBS over and over while it lives, counting what it sees.
class Poller {
public:
    Poller(fs::path file, std::set<Print> allowed) : file_(std::move(file)), allowed_(std::move(allowed)) {
        thread_ = std::thread([this] { poll(); });
    }
    ~Poller() { stop(); }
    void stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int reads() const { return reads_; }
    int foreign() const { return foreign_; }

private:
    void poll() {
        while (!done_) {
            const std::optional<std::string> bytes = host::readSharing(file_);
            ++reads_;
            // TOMCAT.BBS is never missing either.
            if (!bytes || !allowed_.count(printOf(*bytes))) ++foreign_;
        }
    }

    fs::path file_;
    std::set<Print> allowed_;
    std::atomic<bool> done_ = false;
    std::atomic<int> reads_ = 0;
    std::atomic<int> foreign_ = 0;
    std::thread thread_;
};

// Runs the nodes at once, `rounds` times, with a reader polling TOMCAT.BBS.
void runTogether(const TempDir& dir, const std::vector<std::string>& nodes, const std::string& masterArgument,
                 int rounds) {
    // Hundreds of runs of the path every other test takes: nothing for
    // memcheck to find that it has not seen, at a third of its time.
    if (std::getenv("KESTRIN_UNDER_VALGRIND") != nullptr) GTEST_SKIP() << "under valgrind: the runs are all alike";
    // Each caller's complete output, from a run alone.
    const std::string initial = "TOMCAT.BBS before the nodes ran\r\n";
    std::set<Print> outputs;
    for (const auto& node : nodes) {
        const RunResult alone = runKestrin(dir.path() / node, {masterArgument});
        ASSERT_EQ(alone.exitCode, kExitNormal) << alone.err;
        const std::optional<std::string> output = slurp(dir.path() / "CONF1/TOMCAT.BBS");
        ASSERT_TRUE(output) << node << " wrote no TOMCAT.BBS";
        outputs.insert(printOf(*output));
    }
    ASSERT_EQ(outputs.size(), nodes.size()) << "every caller's output differs";
    dir.write("CONF1/TOMCAT.BBS", initial);
    std::set<Print> seen = outputs;
    seen.insert(printOf(initial));

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Poller poller(dir.path() / "CONF1/TOMCAT.BBS", seen);
        std::vector<RunResult> results(nodes.size());
        std::vector<std::thread> running;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            running.emplace_back([&, n] {
                // What escapes a thread ends the whole test program, without a word of which test.
                try {
                    results[n] = runKestrin(dir.path() / nodes[n], {masterArgument});
                } catch (const std::exception& e) {
                    results[n].err = e.what();
                }
            });
        for (auto& run : running) run.join();
        poller.stop();
        for (const RunResult& result : results) {
            EXPECT_EQ(result.exitCode, kExitNormal) << result.err;
            EXPECT_EQ(result.err, "");
        }
        EXPECT_GT(poller.reads(), 0);
        EXPECT_EQ(poller.foreign(), 0) << "of " << poller.reads() << " reads, a mix, a cut file or none";
        EXPECT_EQ(outputs.count(printOf(slurp(dir.path() / "CONF1/TOMCAT.BBS").value_or(""))), 1u)
            << "one caller's complete output";
        EXPECT_EQ(entriesOf(dir.path() / "CONF1"), std::vector<std::string>{"TOMCAT.BBS"}) << "no temporary remains";
    }
}

TEST(ConcurrencyE2e, ManyCallersOfOneConferenceAtOnceLeaveOneCompleteOutput) {
    TempDir dir;
    const int kNodes = host::nodesAtOnce();
    const std::string master = masterOfSize(1 << 20);
    dir.write("MASTER.TXT", master);
    writeNodes(dir.path(), kNodes, [](int) { return std::nullopt; });
    std::vector<std::string> nodes;
    for (int n = 1; n <= kNodes; ++n) nodes.push_back("NODE" + std::to_string(n));
    runTogether(dir, nodes, "../master.txt", 3);
}

TEST(ConcurrencyE2e, ALargeAndASmallMasterOnTwoNodes) {
    TempDir dir;
    writeNodes(dir.path(), 2, [](int n) { return n == 1 ? masterOfSize(4 << 20) : masterOfSize(300); });
    runTogether(dir, {"NODE1", "NODE2"}, "master.txt", 10);
}

}  // namespace
}  // namespace kestrin::testing
