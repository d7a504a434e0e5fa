#!/usr/bin/env bash
# The whole test suite once under valgrind memcheck, on a plain debug build
# (preset "debug", or another, see below): the unit tests in the test process, and every kestrin
# run the end-to-end tests start (valgrind follows the children). The tests
# run in shards, one valgrind per shard, at the same time. kestrin-inspect's
# runs are left to the ASan+UBSan builds: under memcheck they would double
# the time of the whole suite.
#
#   tests/valgrind.sh          exit 0: every test passed and no process had
#                              a memcheck error or a leak
#
# One log per process under BUILD/valgrind/; BUILD is build/PRESET, the
# preset "debug" or $KESTRIN_VALGRIND_PRESET (CI takes its g++ build, already
# made: memcheck needs no build of its own).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v valgrind > /dev/null; then
    echo "valgrind: not installed (apt-get install valgrind)" >&2
    exit 2
fi
preset=${KESTRIN_VALGRIND_PRESET:-debug}
build=build/$preset

echo "== building the $preset preset ($build)"
cmake --preset "$preset" > /dev/null
cmake --build "$build" -j "$(nproc)"

# Absolute: the end-to-end tests run kestrin in directories of their own.
logs=$(cd "$build" && pwd)/valgrind
rm -rf "$logs"
mkdir -p "$logs"
shards=$(nproc)
[ "$shards" -gt 8 ] && shards=8

echo "== the test suite under valgrind memcheck, $shards shards"
start=$(date +%s)
pids=()
# setpriv runs a child as another user, whose log a root-owned file cannot take.
# A shell handed kestrin-inspect's path to exec is not traced either: its exec
# into an untraced program would leave its log without a summary. Nor are the
# system's date and sort that the dosemu wrapper script runs (their own leaks).
for ((i = 0; i < shards; i++)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i KESTRIN_UNDER_VALGRIND=1 \
        valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
        --errors-for-leak-kinds=definite,indirect --trace-children=yes --trace-children-skip='*/kestrin-inspect,*/setpriv,*/date,*/sort' \
        --trace-children-skip-by-arg='*/kestrin-inspect' --child-silent-after-fork=yes --log-file="$logs/shard$i.%p.log" \
        "$build/kestrin_tests" --gtest_brief=1 > "$logs/shard$i.out" 2>&1 &
    pids+=($!)
done
failedShards=()
for ((i = 0; i < shards; i++)); do
    wait "${pids[$i]}" || failedShards+=("$i")
done
seconds=$(( $(date +%s) - start ))

processes=$(find "$logs" -name '*.log' | wc -l)
kestrinRuns=$(grep -l -E '^==[0-9]+== Command: .*/kestrin( |$)' "$logs"/*.log | wc -l || true)
bad=$(grep -L -E '^==[0-9]+== ERROR SUMMARY: 0 errors' "$logs"/*.log || true)
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$logs"/shard*.out | awk '{s += $1} END {print s + 0}')

echo "   $passed tests passed in $seconds s; $processes processes checked ($kestrinRuns kestrin runs)"
status=0
if [ -n "$bad" ]; then
    echo "valgrind: memcheck errors or leaks in:" >&2
    for f in $bad; do
        echo "---- $f" >&2
        grep -E -A 20 'Invalid|uninitialised|definitely lost|indirectly lost|Mismatched|overlap|ERROR SUMMARY' "$f" | head -n 60 >&2
    done
    status=1
fi
if [ ${#failedShards[@]} -gt 0 ]; then
    echo "valgrind: tests failed in shard(s) ${failedShards[*]}:" >&2
    for i in "${failedShards[@]}"; do grep -E '^\[  FAILED  \]|Failure|error' "$logs/shard$i.out" | head -n 30 >&2; done
    status=1
fi
[ "$passed" -gt 0 ] || { echo "valgrind: no test passed" >&2; status=1; }
[ $status -eq 0 ] && echo "valgrind: clean"
exit $status
