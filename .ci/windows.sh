#!/usr/bin/env bash
# CI for Windows x64: install MinGW-w64 and Wine, cross-compile kestrin.exe
# and the test program (warnings as errors), and run the tests under Wine in
# a Wine prefix of their own, in a temporary directory, initialised once;
# then the zip, checked in the same prefix (.ci/windows-package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build googletest nlohmann-json3-dev python3 time mingw-w64 g++-mingw-w64-x86-64-posix wine wine64)
.ci/install.sh "${packages[@]}"

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/kestrin-ci-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
# The prefix's wine server is ours alone: end it, then remove the prefix.
trap 'wineserver -k 2> /dev/null || true; rm -rf "$WINEPREFIX"' EXIT

started=$SECONDS
echo "== Wine prefix (first start initialises it)"
cmake/wine-run.sh cmd /c exit > /dev/null
echo "   ready in $((SECONDS - started)) s"

echo "== MinGW-w64 g++, warnings as errors; tests under Wine"
step=$SECONDS
cmake --preset windows
cmake --build --preset windows -j "$(nproc)"
echo "   built in $((SECONDS - step)) s"
step=$SECONDS
ctest --preset windows
echo "   tested in $((SECONDS - step)) s"
# What was skipped, and why (the test program's tests and the CTest tests),
# the memory smoke test's figures, and how often a start had to be retried.
awk '/^\[ RUN      \]/ { test = $4 }
     /: Skipped$/ { getline reason; print "   skipped " test ": " reason }
     /^[0-9]+\/[0-9]+ Test: / { test = $3 }
     /^SKIPPED: / { print "   skipped " test ": " substr($0, 10) }
     /at most resident/ { print "   " $0 }
     /^a process did not start, error/ { print "   retried in " test ": " $0 }' \
    build/windows/Testing/Temporary/LastTest.log
echo "== Windows done in $((SECONDS - started)) s"

.ci/windows-package.sh  # the zip: listing, line ends, demo.bat and both programs under Wine
