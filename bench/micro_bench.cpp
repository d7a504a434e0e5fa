// Micro-benchmarks of the copy loop's two halves: the line reader and the
// template expansion (the row-by-row rule and the copy loop's one pass).
// Not part of the test suite; built by the bench preset.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/expand.hpp"
#include "bench/master_text.hpp"
#include "io/text_file.hpp"
#include "tests/support/copy_loop.hpp"
#include "tests/support/memory_os.hpp"
#include "tests/support/sample_values.hpp"

namespace kestrin {
namespace {

using testing::copyLines;
using testing::MemoryOs;
using testing::sampleValues;

constexpr std::size_t kMasterBytes = 4 << 20;

// On a shared, noisy machine the fastest of several repetitions says most.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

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
    const FieldValues values = sampleValues();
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
    const FieldValues values = sampleValues();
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

// The copy loop as the run drives it, from the master in memory to an output
// that discards what it is given.
void copyLoop(benchmark::State& state, bool wholeLines) {
    const FieldValues values = sampleValues();
    const Expander expander(values);
    MemoryOs os(master(), MemoryOs::Writes::discarded);
    for (auto _ : state) {
        os.rewind();
        TextInput input(os, FileRef{"master file", "MASTER.TXT"}, LineEnds::dos);
        TextOutput output(os, FileRef{"TOMCAT.BBS", "TOMCAT.BBS"});
        copyLines(input, output, expander, wholeLines);
        output.close();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * master().size()));
}

// What the runs of whole lines bought.
void BM_CopyLoopLineByLine(benchmark::State& state) { copyLoop(state, false); }
BENCHMARK(BM_CopyLoopLineByLine)->ComputeStatistics("min", fastest);

void BM_CopyLoop(benchmark::State& state) { copyLoop(state, true); }
BENCHMARK(BM_CopyLoop)->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace kestrin
