#!/usr/bin/env bash
# Kestrin against cat and sed: builds the release binary, writes the inputs
# with the project's fixture writer and prints the table of BENCHMARKS.md.
#
#   bench/run.sh [--quick]
#
# --quick: fewer runs and a 100 MB "large" master, for a first look.
# The inputs go to build/bench/data (about 450 MB at the most; each master
# is removed once measured). Ratios are what count: every pair is measured
# back to back in the same run, since these machines are shared and noisy.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
data="$root/build/bench/data"
quick=0
[ "${1:-}" = "--quick" ] && quick=1

typical_runs=300
large_runs=10
sed_runs=3
sizes=(20 100 200)
if [ "$quick" = 1 ]; then
    typical_runs=100
    large_runs=3
    sed_runs=1
    sizes=(20 100)
fi
large_mb=${sizes[-1]}

# Tools: Debian's hyperfine, valgrind and GNU time.
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v valgrind >/dev/null || missing+=(valgrind)
[ -x /usr/bin/time ] || missing+=(time)
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" = 0 ] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

echo "== building (release preset: the shipped static binary; bench preset: input writer)" >&2
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target kestrin >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench --target kestrin_bench_inputs >/dev/null
kestrin="$root/build/release/kestrin"
inputs="$root/build/bench/bench/kestrin_bench_inputs"

export LC_ALL=C  # sed at its fastest: bytes, not characters
rm -rf "$data"
mkdir -p "$data"
tmp="$data/tmp"
mkdir -p "$tmp"

# mean_of CSV ROW: the mean wall time in seconds of the ROW-th command.
mean_of() { awk -F, -v row="$2" 'NR == row + 1 { print $2 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.2f", s * 1000 }'; }
instructions() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | awk '/Collected/ { print $4 }'; }
instructions_cat() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null cat MASTER.TXT 2>&1 >../CONF1/TOMCAT.BBS \
        | awk '/Collected/ { print $4 }'
}
peak_kb() { /usr/bin/time -f %M -o "$tmp/rss" "$kestrin" MASTER.TXT >/dev/null && cat "$tmp/rss"; }

# make_bbs NAME BYTES: a BBS whose node directory is $data/NAME/NODE1.
make_bbs() {
    "$inputs" "$data/$1" "$2"
    cd "$data/$1/NODE1"
}

# The sed program with the fourteen first-occurrence substitutions, from what
# kestrin writes for PROBE.TXT (each placeholder on its own line).
make_sed_program() {
    "$kestrin" PROBE.TXT >/dev/null
    paste -d '\t' <(tr -d '\r' <PROBE.TXT) <(tr -d '\r' <../CONF1/TOMCAT.BBS) |
        while IFS=$'\t' read -r token value; do
            printf 's/%s/%s/\n' "$token" "$(printf '%s' "$value" | sed 's/[\/&]/\\&/g')"
        done >"$tmp/expand.sed"
}

# Whether kestrin's and sed's outputs are the same bytes.
check_against_sed() {
    "$kestrin" MASTER.TXT >/dev/null
    mv ../CONF1/TOMCAT.BBS "$tmp/kestrin.out"
    sed -f "$tmp/expand.sed" MASTER.TXT >"$tmp/sed.out"
    cmp -s "$tmp/kestrin.out" "$tmp/sed.out" || { echo "kestrin and sed disagree on $(pwd)/MASTER.TXT" >&2; exit 1; }
    rm -f "$tmp/kestrin.out" "$tmp/sed.out"
}

echo "== typical run: 2 KB master" >&2
make_bbs typical 2048
make_sed_program
check_against_sed
hyperfine --style none --warmup 30 --runs "$typical_runs" --export-csv "$tmp/typical.csv" \
    "$kestrin MASTER.TXT" "cat MASTER.TXT > ../CONF1/TOMCAT.BBS" >&2
typical_k=$(mean_of "$tmp/typical.csv" 1)
typical_c=$(mean_of "$tmp/typical.csv" 2)
ir_k=$(instructions "$kestrin" MASTER.TXT)
ir_c=$(instructions_cat)
rss_2k=$(peak_kb)

declare -A scale_k scale_c rss
for mb in "${sizes[@]}"; do
    echo "== ${mb} MB master" >&2
    make_bbs "m$mb" $((mb * 1000 * 1000))
    if [ "$mb" = "$large_mb" ]; then
        check_against_sed
        hyperfine --style none --warmup 1 --runs "$large_runs" --export-csv "$tmp/large.csv" \
            "$kestrin MASTER.TXT" "cat MASTER.TXT > ../CONF1/TOMCAT.BBS" >&2
        hyperfine --style none --runs "$sed_runs" --export-csv "$tmp/sed.csv" \
            "sed -f $tmp/expand.sed MASTER.TXT > ../CONF1/TOMCAT.BBS" >&2
        scale_k[$mb]=$(mean_of "$tmp/large.csv" 1)
        scale_c[$mb]=$(mean_of "$tmp/large.csv" 2)
        large_sed=$(mean_of "$tmp/sed.csv" 1)
    else
        hyperfine --style none --warmup 1 --runs "$large_runs" --export-csv "$tmp/m$mb.csv" \
            "$kestrin MASTER.TXT" "cat MASTER.TXT > ../CONF1/TOMCAT.BBS" >&2
        scale_k[$mb]=$(mean_of "$tmp/m$mb.csv" 1)
        scale_c[$mb]=$(mean_of "$tmp/m$mb.csv" 2)
    fi
    rss[$mb]=$(peak_kb)
    cd "$root"
    rm -rf "$data/m$mb"
done

k=${scale_k[$large_mb]}
c=${scale_c[$large_mb]}
cat <<EOF

Machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo); $(uname -sr)
Tools: $(hyperfine --version), $(valgrind --version), $(cat --version | head -1), $(sed --version | head -1)

| Typical run (a BBS laid out like the demo, 2 KB master) | kestrin | cat | kestrin / cat |
|---|---|---|---|
| mean wall time, ms | $(ms "$typical_k") | $(ms "$typical_c") | $(ratio "$typical_k" "$typical_c") |
| instructions, whole process | $ir_k | $ir_c | $(ratio "$ir_k" "$ir_c") |

| Large master ($large_mb MB, 20% placeholder words) | kestrin | cat | sed, 14 substitutions |
|---|---|---|---|
| mean wall time, ms | $(ms "$k") | $(ms "$c") | $(ms "$large_sed") |
| kestrin / cat | | $(ratio "$k" "$c") | |
| sed / kestrin | | | $(ratio "$large_sed" "$k") |

| Peak resident memory of kestrin | 2 KB | 20 MB | $large_mb MB |
|---|---|---|---|
| KiB | $rss_2k | ${rss[20]} | ${rss[$large_mb]} |

| Scaling | kestrin, ms | ms per MB | cat, ms | kestrin / cat |
|---|---|---|---|---|
EOF
for mb in "${sizes[@]}"; do
    printf '| %s MB | %s | %s | %s | %s |\n' "$mb" "$(ms "${scale_k[$mb]}")" \
        "$(awk -v s="${scale_k[$mb]}" -v mb="$mb" 'BEGIN { printf "%.2f", s * 1000 / mb }')" \
        "$(ms "${scale_c[$mb]}")" "$(ratio "${scale_k[$mb]}" "${scale_c[$mb]}")"
done
rm -rf "$data"
