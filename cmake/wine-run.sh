#!/bin/sh
# Runs a Windows program under Wine for CTest:  wine-run.sh PROGRAM [ARGS...]
#
# The Wine prefix is $WINEPREFIX when set (CI makes one in a temporary
# directory), else one per user under the temporary directory. The first use
# initialises it, which takes a few seconds; that happens once, under a lock,
# so that tests started in parallel do not race to create it.
set -eu
: "${WINEPREFIX:=${TMPDIR:-/tmp}/kestrin-wine-$(id -u)}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
# No desktop integration, no Mono or Gecko prompts in a fresh prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            wine wineboot --init > /dev/null 2>&1 || true
            wineserver -w
        fi
    ) 9> "$WINEPREFIX.lock"
fi
exec wine "$@"
