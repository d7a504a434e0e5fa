// Micro-benchmarks of the copy loop's two halves: the line reader and the
// template expansion (the row-by-row rule and the copy loop's one pass).
// Not part of the test suite; built by the bench preset.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/expand.hpp"
#include "bench/master_text.hpp"
#include "text/text_file.hpp"

namespace kestrin {
namespace {

constexpr std::size_t kMasterBytes = 4 << 20;

// On a shared, noisy machine the fastest of several repetitions says most.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

// Serves one file from memory, so that the reader is measured without the
// system calls.
class MemoryOs final : public platform::Os {
public:
    explicit MemoryOs(std::string_view bytes) : bytes_(bytes) {}
    void rewind() { at_ = 0; }

    platform::Result<platform::Handle> openShared(const std::string&) override { return {3, {}}; }
    platform::Result<platform::Handle> createOrEmpty(const std::string&) override { return {4, {}}; }
    platform::Result<std::size_t> read(platform::Handle, void* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, bytes_.size() - at_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return {n, {}};
    }
    platform::Result<std::size_t> write(platform::Handle, const void*, std::size_t size) override {
        return {size, {}};
    }
    platform::OsError seek(platform::Handle, std::int64_t) override { return {}; }
    platform::OsError close(platform::Handle) override { return {}; }
    bool isTerminal(platform::StdStream) override { return false; }
    void waitForKey() override {}
    platform::Result<std::size_t> writeStd(platform::StdStream, std::string_view bytes) override {
        return {bytes.size(), {}};
    }
    platform::OsError prepareStandardHandles() override { return {}; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

FieldValues benchValues() {
    FieldValues v;
    v.tcDate = "08-01-92  ";
    v.tcTime = "12:34";
    v.prot = fixedField("Xmodem/CRC", 12);
    v.packer = fixedField("Zip (deflate)", 30);
    v.maxConf = "50   ";
    v.maxDown = "400  ";
    v.maxAtt = "5    ";
    v.ownMail = "YES";
    v.newFile = "NO ";
    v.newBull = "YES";
    v.hangup = "NO ";
    v.attach = "YES";
    v.exportMail = "NO ";
    v.format = "QWK";
    return v;
}

const std::string& master() {
    static const std::string text = bench::masterText(kMasterBytes, 20);
    return text;
}

std::vector<std::string_view> masterLines() {
    std::vector<std::string_view> lines;
    std::string_view rest = master();
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }
    return lines;
}

void readAll(benchmark::State& state, const std::string& bytes) {
    MemoryOs os(bytes);
    for (auto _ : state) {
        os.rewind();
        TextInput input(os, FileRef{"master file", "MASTER.TXT"}, LineEnds::dos);
        std::size_t total = 0;
        while (!input.atEnd()) total += input.readLine().size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// CR LF lines: every block is clean and lines are taken in place.
void BM_ReadLineCrLf(benchmark::State& state) { readAll(state, master()); }
BENCHMARK(BM_ReadLineCrLf)->ComputeStatistics("min", fastest);

// A bare LF now and then makes each block take the byte loop.
void BM_ReadLineWithBareLineFeeds(benchmark::State& state) {
    static const std::string bytes = [] {
        std::string text = master();
        for (std::size_t at = 1000; at < text.size(); at += 4096)
            if (text[at] == ' ') text[at] = '\n';
        return text;
    }();
    readAll(state, bytes);
}
BENCHMARK(BM_ReadLineWithBareLineFeeds)->ComputeStatistics("min", fastest);

void BM_ExpandPlaceholders(benchmark::State& state) {
    const FieldValues values = benchValues();
    const auto lines = masterLines();
    std::string line;
    for (auto _ : state) {
        for (const auto master : lines) {
            line.assign(master);
            expandPlaceholders(line, values);
            benchmark::DoNotOptimize(line.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * master().size()));
}
BENCHMARK(BM_ExpandPlaceholders)->ComputeStatistics("min", fastest);

// What the copy loop does per line, with the output going to memory.
void BM_ExpanderPlanAndEmit(benchmark::State& state) {
    const FieldValues values = benchValues();
    const Expander expander(values);
    Expander::Plan plan;
    const auto lines = masterLines();
    std::string out;
    out.reserve(2 * master().size());
    for (auto _ : state) {
        out.clear();
        for (const auto line : lines) {
            expander.plan(line, plan);
            expander.emit(line, plan, [&](std::string_view piece) { out.append(piece); });
            out.append("\r\n");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * master().size()));
}
BENCHMARK(BM_ExpanderPlanAndEmit)->ComputeStatistics("min", fastest);

// The copy loop line by line, as it was before runs of whole lines were
// taken: what that path bought.
void BM_CopyLoopLineByLine(benchmark::State& state) {
    const FieldValues values = benchValues();
    const Expander expander(values);
    Expander::Plan plan;
    MemoryOs os(master());
    for (auto _ : state) {
        os.rewind();
        TextInput input(os, FileRef{"master file", "MASTER.TXT"}, LineEnds::dos);
        TextOutput output(os, FileRef{"TOMCAT.BBS", "TOMCAT.BBS"});
        while (!input.atEnd()) {
            const auto line = input.readLine();
            expander.plan(line, plan);
            expander.emit(line, plan, [&](std::string_view piece) { output.write(piece); });
            output.endLine();
        }
        output.close();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * master().size()));
}
BENCHMARK(BM_CopyLoopLineByLine)->ComputeStatistics("min", fastest);

// The copy loop as the run drives it, from the master in memory to an output
// that discards what it is given.
void BM_CopyLoop(benchmark::State& state) {
    const FieldValues values = benchValues();
    const Expander expander(values);
    Expander::Plan plan;
    MemoryOs os(master());
    for (auto _ : state) {
        os.rewind();
        TextInput input(os, FileRef{"master file", "MASTER.TXT"}, LineEnds::dos);
        TextOutput output(os, FileRef{"TOMCAT.BBS", "TOMCAT.BBS"});
        while (!input.atEnd()) {
            if (const auto lines = input.readWholeLines(Expander::kWholeLinesLimit); !lines.empty()) {
                expander.expandLines(lines, output);
                continue;
            }
            const auto line = input.readLine();
            expander.plan(line, plan);
            expander.emit(line, plan, [&](std::string_view piece) { output.write(piece); });
            output.endLine();
        }
        output.close();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * master().size()));
}
BENCHMARK(BM_CopyLoop)->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace kestrin
