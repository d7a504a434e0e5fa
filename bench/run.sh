#!/usr/bin/env bash
# Kestrin against cat, a plain 64 KiB copy loop and (for the typical run) a
# floor program that makes only the run's file-system calls, in interleaved
# rounds: builds the release binary, writes the inputs with the project's
# fixture writer and prints the tables of BENCHMARKS.md.
#
#   bench/run.sh [--quick] [--rounds N] [--old KESTRIN] [--also NAME=BINARY]...
#
# --quick   fewer rounds and 100 MB large masters, for a first look
# --rounds  rounds per large master (default 10): more for a busy machine
# --old     a kestrin built from an earlier commit, timed in the same rounds
#           (its outputs must be byte-identical to this one's)
# --also    further kestrin builds to time beside them (variants of a change)
#
# Every round runs each command once, in a shuffled order, each started
# directly (no shell) with its standard output opened inside the timing; the
# tables give the median of the per-round ratios and the ratio of the fastest
# runs. The inputs go to build/bench/data (about 450 MB at the most).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
data="$root/build/bench/data"
tools="$root/build/bench/tools"
quick=0
rounds=""
old=""
also=()
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=1 ;;
        --rounds) rounds=$2; shift ;;
        --old) old=$(realpath "$2"); shift ;;
        --also) also+=("${2%%=*}=$(realpath "${2#*=}")"); shift ;;
        *) echo "usage: bench/run.sh [--quick] [--rounds N] [--old KESTRIN] [--also NAME=BINARY]..." >&2; exit 2 ;;
    esac
    shift
done

typical_rounds=400
large_rounds=10
large_mb=200
if [ "$quick" = 1 ]; then
    typical_rounds=100
    large_rounds=4
    large_mb=100
fi
if [ -n "$rounds" ]; then
    [[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "bench/run.sh: --rounds needs a positive number" >&2; exit 2; }
    large_rounds=$rounds
fi
densities=(0 1 5 20)

# Tools: Debian's valgrind, strace and a C compiler with a static C library.
missing=()
command -v valgrind >/dev/null || missing+=(valgrind)
command -v strace >/dev/null || missing+=(strace)
command -v cc >/dev/null || missing+=(gcc)
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v python3 >/dev/null || missing+=(python3)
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
mkdir -p "$tools"
cc -O2 -static -o "$tools/copy64k" bench/copy64k.c
cc -O2 -static -o "$tools/floor" bench/floor.c
# Static, so that the few hundred KiB a spawned child starts with (counted in
# its peak RSS until it executes the command) stay small.
cc -O2 -static -o "$tools/rounds" bench/rounds.c
inputs="$root/build/bench/bench/kestrin_bench_inputs"
cat_bin=$(command -v cat)

# Every program is timed as a BBS runs it after a reboot: installed, and
# then read from disk. How a binary's pages sit in the page cache changes
# how fast it starts by more than the bars allow: the same kestrin measures
# 1.18 to 1.38 times the floor, depending on whether the linker's file, a
# copy of it or a file read back from disk is run. So each is copied here
# and its cached pages are dropped (cat's too); the warm-up rounds read
# them back.
timed="$tools/timed"
rm -rf "$timed"
mkdir -p "$timed"
timed_copy() {
    cp "$2" "$timed/$1"
    printf '%s' "$timed/$1"
}
kestrin=$(timed_copy kestrin "$root/build/release/kestrin")
floor_bin=$(timed_copy floor "$tools/floor")
copy64k_bin=$(timed_copy copy64k "$tools/copy64k")

export LC_ALL=C
rm -rf "$data"
mkdir -p "$data"
tmp="$data/tmp"
mkdir -p "$tmp"

# The kestrin builds in the rounds: name and binary.
builds=("kestrin=$kestrin")
[ -n "$old" ] && builds+=("old=$(timed_copy old "$old")")
for b in "${also[@]}"; do builds+=("${b%%=*}=$(timed_copy "${b%%=*}" "${b#*=}")"); done
python3 - "$timed"/* "$cat_bin" <<'EOF'
import os, sys
for path in sys.argv[1:]:
    fd = os.open(path, os.O_RDONLY)
    os.fsync(fd)  # only clean pages can be dropped
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
EOF

# The floor's command line after its name: the run's files, as a BBS laid
# out by make_inputs has them.
floor_args=(MASTER.TXT ../CONF1/TOMCAT.BBS DOOR.SYS ../CFG/MAKEWILD.DAT ../CFG/CONFDESC.DAT ../CFG/TOMCAT.CFG
    ../USERS/ALLUSERS.DAT)

# The commands of one round, as bench/rounds takes them; with "floor", the
# floor program too.
round_commands() {
    local b
    for b in "${builds[@]}"; do
        printf '%s\n' "${b%%=*}" - "${b#*=}" MASTER.TXT ---
    done
    if [ "${1:-}" = floor ]; then
        printf '%s\n' floor - "$floor_bin" "${floor_args[@]}" ---
    fi
    printf '%s\n' cat ../CONF1/TOMCAT.BBS "$cat_bin" MASTER.TXT ---
    printf '%s\n' copy64k - "$copy64k_bin" MASTER.TXT ../CONF1/TOMCAT.BBS
}

# measure ROUNDS WARMUP OUT [floor]: the rounds' lines into OUT.
measure() {
    local args=()
    mapfile -t args < <(round_commands "${4:-}")
    "$tools/rounds" "$1" "$2" "${args[@]}" >"$3"
}

# summary FILE: per command the median and fastest wall time (ms) and the
# peak RSS (KiB); per pair the median of the per-round ratios and min/min.
summary() {
    python3 - "$1" <<'EOF'
import collections, statistics, sys
wall = collections.defaultdict(dict)
rss = collections.defaultdict(int)
for line in open(sys.argv[1]):
    r, name, ns, kb = line.split()
    wall[name][int(r)] = int(ns)
    rss[name] = max(rss[name], int(kb))
for name, runs in wall.items():
    v = list(runs.values())
    print(f"{name} median_ms {statistics.median(v) / 1e6:.2f} min_ms {min(v) / 1e6:.2f} rss_kib {rss[name]}")
for a in wall:
    for b in wall:
        if a == b:
            continue
        ratios = [wall[a][r] / wall[b][r] for r in wall[a] if r in wall[b]]
        print(f"{a}/{b} median {statistics.median(ratios):.2f} minmin {min(wall[a].values()) / min(wall[b].values()):.2f}")
EOF
}
# pick SUMMARY KEY FIELD
pick() { awk -v k="$2" -v f="$3" '$1 == k { for (i = 2; i < NF; i += 2) if ($i == f) print $(i + 1) }' "$1"; }

instructions() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | awk '/Collected/ { print $4 }'; }
instructions_cat() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$cat_bin" MASTER.TXT 2>&1 >../CONF1/TOMCAT.BBS |
        awk '/Collected/ { print $4 }'
}
syscalls() { strace -f -c -o "$tmp/strace" "$@" >/dev/null 2>&1 && awk '/ total$/ { print $4 }' "$tmp/strace"; }

# make_bbs NAME BYTES PERCENT: a BBS whose node directory is $data/NAME/NODE1.
make_bbs() {
    "$inputs" "$data/$1" "$2" "$3"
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

# Every build's output must be sed's, byte for byte.
check_outputs() {
    sed -f "$tmp/expand.sed" MASTER.TXT >"$tmp/sed.out"
    local b
    for b in "${builds[@]}"; do
        "${b#*=}" MASTER.TXT >/dev/null
        cmp -s ../CONF1/TOMCAT.BBS "$tmp/sed.out" || {
            echo "${b%%=*} and sed disagree on $(pwd)/MASTER.TXT" >&2
            exit 1
        }
    done
    rm -f "$tmp/sed.out"
}

echo "== typical run: 2 KB master, $typical_rounds rounds" >&2
make_bbs typical 2048 20
make_sed_program
check_outputs
measure "$typical_rounds" 20 "$tmp/typical.rounds" floor
summary "$tmp/typical.rounds" >"$tmp/typical.summary"
declare -A ir sc
for b in "${builds[@]}"; do
    ir[${b%%=*}]=$(instructions "${b#*=}" MASTER.TXT)
    sc[${b%%=*}]=$(syscalls "${b#*=}" MASTER.TXT)
done
ir[cat]=$(instructions_cat)
ir[copy64k]=$(instructions "$copy64k_bin" MASTER.TXT ../CONF1/TOMCAT.BBS)
sc[copy64k]=$(syscalls "$copy64k_bin" MASTER.TXT ../CONF1/TOMCAT.BBS)
ir[floor]=$(instructions "$floor_bin" "${floor_args[@]}")
sc[floor]=$(syscalls "$floor_bin" "${floor_args[@]}")
strace -f -c -o "$tmp/strace" sh -c "exec $cat_bin MASTER.TXT > ../CONF1/TOMCAT.BBS" 2>/dev/null
sc[cat]=$(awk '/ total$/ { print $4 }' "$tmp/strace")
cd "$root"

echo "== 20 MB master: peak memory" >&2
make_bbs m20 20000000 20
measure 1 0 "$tmp/m20.rounds"
rss20=$(summary "$tmp/m20.rounds" | awk '$1 == "kestrin" { print $7 }')
cd "$root"
rm -rf "$data/m20"

for p in "${densities[@]}"; do
    echo "== $large_mb MB master, $p% placeholder words, $large_rounds rounds" >&2
    make_bbs "d$p" $((large_mb * 1000 * 1000)) "$p"
    make_sed_program
    check_outputs
    measure "$large_rounds" 1 "$tmp/d$p.rounds"
    summary "$tmp/d$p.rounds" >"$tmp/d$p.summary"
    cd "$root"
    rm -rf "$data/d$p"
done

names=()
for b in "${builds[@]}"; do names+=("${b%%=*}"); done
cat <<EOF

Machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo); $(uname -sr)
Tools: $(valgrind --version), $(cat --version | head -1), $(cc --version | head -1)

Typical run (a BBS laid out like the demo, 2 KB master), $typical_rounds rounds:

| command | median wall, ms | fastest, ms | instructions | system calls | peak RSS, KiB |
|---|---|---|---|---|---|
EOF
for n in "${names[@]}" floor cat copy64k; do
    printf '| %s | %s | %s | %s | %s | %s |\n' "$n" "$(pick "$tmp/typical.summary" "$n" median_ms)" \
        "$(pick "$tmp/typical.summary" "$n" min_ms)" "${ir[$n]}" "${sc[$n]}" "$(pick "$tmp/typical.summary" "$n" rss_kib)"
done
echo
echo "| ratio | wall, median of rounds | wall, min / min | instructions |"
echo "|---|---|---|---|"
for n in "${names[@]}"; do
    for base in cat floor copy64k; do
        printf '| %s / %s | %s | %s | %s |\n' "$n" "$base" "$(pick "$tmp/typical.summary" "$n/$base" median)" \
            "$(pick "$tmp/typical.summary" "$n/$base" minmin)" \
            "$(awk -v a="${ir[$n]}" -v b="${ir[$base]}" 'BEGIN { printf "%.2f", a / b }')"
    done
done

echo
echo "Large masters ($large_mb MB), $large_rounds rounds each: median wall time, ms"
echo
printf '| placeholder words |'
for n in "${names[@]}" cat copy64k; do printf ' %s |' "$n"; done
echo
printf '|---|'
for _ in "${names[@]}" cat copy64k; do printf '%s' '---|'; done
echo
for p in "${densities[@]}"; do
    printf '| %s%% |' "$p"
    for n in "${names[@]}" cat copy64k; do printf ' %s |' "$(pick "$tmp/d$p.summary" "$n" median_ms)"; done
    echo
done
echo
echo "Each against the 64 KiB copy loop: median of the per-round ratios (min / min in brackets)"
echo
printf '| command |'
for p in "${densities[@]}"; do printf ' %s%% |' "$p"; done
echo
printf '|---|'
for _ in "${densities[@]}"; do printf '%s' '---|'; done
echo
for n in "${names[@]}" cat; do
    printf '| %s / copy64k |' "$n"
    for p in "${densities[@]}"; do
        printf ' %s (%s) |' "$(pick "$tmp/d$p.summary" "$n/copy64k" median)" "$(pick "$tmp/d$p.summary" "$n/copy64k" minmin)"
    done
    echo
done
for n in "${names[@]:1}"; do
    printf '| kestrin / %s |' "$n"
    for p in "${densities[@]}"; do
        printf ' %s (%s) |' "$(pick "$tmp/d$p.summary" "kestrin/$n" median)" "$(pick "$tmp/d$p.summary" "kestrin/$n" minmin)"
    done
    echo
done
echo
echo "| peak RSS of kestrin, KiB | 2 KB | 20 MB | $large_mb MB, 0% | 1% | 5% | 20% |"
echo "|---|---|---|---|---|---|---|"
printf '| | %s | %s |' "$(pick "$tmp/typical.summary" kestrin rss_kib)" "$rss20"
for p in "${densities[@]}"; do printf ' %s |' "$(pick "$tmp/d$p.summary" kestrin rss_kib)"; done
echo
rm -rf "$data"
