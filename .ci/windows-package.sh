#!/usr/bin/env bash
# The Windows zip: builds it with the windows-package workflow preset, checks
# its listing (nothing missing, nothing more, and what cmake --install --strip
# gives), that both programs are static and stripped and that every text has
# CR LF line ends; then unpacks it and runs demo.bat and both programs from it
# under Wine. Uses $WINEPREFIX when set (.ci/windows.sh passes its own), else a
# temporary prefix of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

packages=(cmake ninja-build g++ nlohmann-json3-dev groff unzip python3 mingw-w64 g++-mingw-w64-x86-64-posix wine wine64)
.ci/install.sh "${packages[@]}"

export WINEDEBUG=-all
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrin-zip.XXXXXX")
if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX=$work/wine
    trap 'wineserver -k 2> /dev/null || true; rm -rf "$work"' EXIT
else
    trap 'rm -rf "$work"' EXIT
fi
fail() { echo "windows-package.sh: $*" >&2; exit 1; }

started=$SECONDS
echo "== the zip (cmake --workflow --preset windows-package)"
rm -rf build/windows-release/packages
cmake --workflow --preset windows-package > "$work/workflow.log" || { cat "$work/workflow.log"; exit 1; }
shopt -s nullglob
zips=(build/windows-release/packages/kestrin-*-windows-x64.zip)
[ ${#zips[@]} -eq 1 ] || fail "expected one zip in build/windows-release/packages"
zip=${zips[0]}
top=$(basename "$zip" .zip)

echo "== listing of $(basename "$zip")"
programs=(kestrin.exe kestrin-inspect.exe)
texts=(README.txt SETUP.txt LICENSE.txt kestrin.txt kestrin-inspect.txt demo.bat)
demo=(demo/ demo/CFG/ demo/CFG/CONFDESC.DAT demo/CFG/MAKEWILD.DAT demo/CFG/TOMCAT.CFG
      demo/CONF0/ demo/CONF1/ demo/CONF2/ demo/CONF3/ demo/USERS/ demo/USERS/ALLUSERS.DAT
      demo/NODE1/ demo/NODE1/DOOR.SYS demo/NODE1/MASTER.TXT demo/NODE2/ demo/NODE2/DOOR.SYS
      demo/NODE2/MASTER.TXT demo/NODE3/ demo/NODE3/DOOR.SYS demo/NODE3/MASTER.TXT)
unzip -l "$zip"
expected=$(printf "$top/%s\n" "${programs[@]}" "${texts[@]}" "${demo[@]}" | sort)
listed=$(unzip -Z1 "$zip" | sort)
if [ "$listed" != "$expected" ]; then
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$listed") >&2 || true
    fail "the zip's listing differs from the expected one (< expected, > in the zip)"
fi

unzip -q "$zip" -d "$work"
# cmake --install --strip gives the same files as the zip.
cmake --install build/windows-release --strip --prefix "$work/installed" > /dev/null
installed=$(cd "$work/installed" && find . -mindepth 1 \( -type d -printf "$top/%P/\n" -o -printf "$top/%P\n" \) | sort)
[ "$installed" = "$expected" ] || fail "cmake --install --strip gives other files than the zip"
dir=$work/$top
for program in "${programs[@]}"; do
    # Static: the programs import from the system's DLLs only.
    imports=$(x86_64-w64-mingw32-objdump -p "$dir/$program" | sed -n 's/^\tDLL Name: //p')
    unexpected=$(grep -viE '^(kernel32|msvcrt|user32|advapi32|shell32|ws2_32|api-ms-win-.*)\.dll$' <<<"$imports" || true)
    [ -z "$unexpected" ] || fail "$program imports non-system DLLs: $unexpected"
    [ -z "$(x86_64-w64-mingw32-nm "$dir/$program" 2> /dev/null)" ] || fail "$program is not stripped"
done
for text in "${texts[@]}"; do
    lines=$(tr -cd '\n' < "$dir/$text" | wc -c)
    crlf=$(grep -c $'\r$' "$dir/$text" || true)
    [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] && [ "$(tail -c 1 "$dir/$text" | od -An -c | tr -d ' ')" = '\n' ] ||
        fail "$text: not every line ends with CR LF"
done

# The sysop's texts are plain: 80 columns, no Markdown fences, links or comments.
for text in README.txt SETUP.txt; do
    ! awk 'length($0) > 81 { bad = 1 } END { exit !bad }' "$dir/$text" || fail "$text: a line longer than 80 columns"
    ! grep -qE '```|<!--|\]\(' "$dir/$text" || fail "$text: Markdown left in it"
done

echo "== demo.bat under Wine"
code=0
(cd "$dir" && "$root/cmake/wine-run.sh" cmd /c demo.bat < /dev/null > "$work/demo.out" 2> "$work/demo.err") || code=$?
cat "$work/demo.out"
[ "$code" -eq 0 ] || { cat "$work/demo.err" >&2; fail "demo.bat exited with $code"; }
# Each caller's TOMCAT.BBS was written and typed whole.
python3 - "$dir" "$work/demo.out" <<'PY'
import pathlib, sys
root, shown = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).read_bytes()
for n in (1, 2, 3):
    out = (root / "demo" / f"CONF{n}" / "TOMCAT.BBS").read_bytes()
    if not out or b"@" in out or out not in shown:
        sys.exit(f"windows-package.sh: demo\\CONF{n}\\TOMCAT.BBS missing, unexpanded or not shown whole")
if shown.count(b"=== Caller: ") != 3:
    sys.exit("windows-package.sh: demo.bat did not show three callers")
PY

echo "== kestrin.exe and kestrin-inspect.exe from the zip"
wine_in() { local where=$1; shift; (cd "$where" && "$root/cmake/wine-run.sh" "$@" < /dev/null); }
node=$dir/demo/NODE1
code=0; wine_in "$node" "$dir/kestrin.exe" > "$work/usage.out" 2> /dev/null || code=$?
[ "$code" -eq 2 ] && grep -q "Usage: KESTRIN <masterfile>" "$work/usage.out" || fail "kestrin.exe without a name: exit $code"
wine_in "$node" "$dir/kestrin.exe" MASTER.TXT > /dev/null || fail "kestrin.exe MASTER.TXT failed in demo\\NODE1"
wine_in "$node" "$dir/kestrin-inspect.exe" --version > "$work/version.out" || fail "kestrin-inspect.exe --version failed"
grep -q "MIT" "$work/version.out" || fail "kestrin-inspect.exe --version names no licence"
wine_in "$node" "$dir/kestrin-inspect.exe" MASTER.TXT > "$work/inspect.out" || fail "kestrin-inspect.exe MASTER.TXT failed"
wine_in "$node" "$dir/kestrin-inspect.exe" --preview MASTER.TXT > "$work/preview.out" || fail "kestrin-inspect.exe --preview failed"
cmp -s "$work/preview.out" "$dir/demo/CONF3/TOMCAT.BBS" || fail "kestrin-inspect.exe --preview differs from TOMCAT.BBS"
echo "== Windows zip done in $((SECONDS - started)) s"
