#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang), writes their seed
# corpora, replays the seeds, then fuzzes every target at the same time,
# one process each, for SECONDS seconds (default 30).
#
#   fuzz/run.sh            the CI run, about 30 s of fuzzing
#   fuzz/run.sh 600        a long run: ten minutes per target
#
# Exits non-zero on any finding: a crash, a sanitizer report, a leak, a
# broken invariant, an exception other than the program's Failure, a slow
# input (over 10 s) or one that takes more than 2 GB. The input that caused
# it is kept under BUILD/fuzz/artifacts/<target>/; replay it with
#   BUILD/fuzz/fuzz_<target> FILE
# The corpora under BUILD/fuzz/corpus/<target>/ grow from run to run; delete
# them to start again from the seeds. BUILD is build/fuzz, or $KESTRIN_FUZZ_BUILD.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: fuzz/run.sh [seconds-per-target]" >&2
    exit 2
fi
build=${KESTRIN_FUZZ_BUILD:-build/fuzz}
out=$build/fuzz

# target:max_len. The fill run of the text, expand and copy inputs reaches the
# text limit and the 64 KiB block edge without long inputs.
targets=(text_to_number:600 text_input:4096 drop_file:4096 door_config:2048 binary:1024 expand:2048 copy:4096)

echo "== building the fuzz targets ($build)"
cmake --preset fuzz -B "$build" > /dev/null
cmake --build "$build" -j "$(nproc)"

echo "== writing the seed corpora"
"$out/kestrin_fuzz_seeds" "$out/seeds" tests/readers/data/real-dropfiles

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$out/logs"
failed=()

echo "== replaying the seeds"
for entry in "${targets[@]}"; do
    t=${entry%%:*}
    rm -rf "$out/artifacts/$t"
    mkdir -p "$out/artifacts/$t" "$out/corpus/$t"
    if ! "$out/fuzz_$t" -runs=0 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$out/artifacts/$t/" \
        "$out/seeds/$t" > "$out/logs/$t.replay.log" 2>&1; then
        echo "   $t: FAILED on a seed, see $out/logs/$t.replay.log"
        failed+=("$t")
    else
        echo "   $t: $(find "$out/seeds/$t" -type f | wc -l) seeds pass"
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: seeds failed in: ${failed[*]}" >&2
    exit 1
fi

echo "== fuzzing ${#targets[@]} targets for $seconds s each, in parallel"
pids=()
for entry in "${targets[@]}"; do
    t=${entry%%:*}
    len=${entry##*:}
    "$out/fuzz_$t" -max_total_time="$seconds" -max_len="$len" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -dict="$out/seeds/$t.dict" -artifact_prefix="$out/artifacts/$t/" \
        "$out/corpus/$t" "$out/seeds/$t" > "$out/logs/$t.log" 2>&1 &
    pids+=($!)
done

printf '%-16s %14s %10s %8s %12s  %s\n' target executions exec/s corpus bytes result
i=0
for entry in "${targets[@]}"; do
    t=${entry%%:*}
    rc=0
    wait "${pids[$i]}" || rc=$?
    i=$((i + 1))
    log=$out/logs/$t.log
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    files=$(find "$out/corpus/$t" -type f | wc -l)
    bytes=$(find "$out/corpus/$t" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
    findings=$(find "$out/artifacts/$t" -type f | wc -l)
    result=ok
    if [ "$rc" -ne 0 ] || [ "$findings" -gt 0 ]; then
        result="FINDING (exit $rc, $findings input(s) in $out/artifacts/$t/, log $log)"
        failed+=("$t")
    fi
    printf '%-16s %14s %10s %8s %12s  %s\n' "$t" "${execs:-?}" "$(( ${execs:-0} / seconds ))" \
        "$files" "$bytes" "$result"
done

if [ ${#failed[@]} -gt 0 ]; then
    for t in "${failed[@]}"; do
        echo "---- $t"
        grep -E -A 12 'broken invariant|ERROR: |runtime error|deadly signal|uncaught exception' \
            "$out/logs/$t.log" | head -n 40 || true
    done
    echo "fuzz: findings in: ${failed[*]}" >&2
    exit 1
fi
echo "fuzz: no findings"
