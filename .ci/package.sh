#!/usr/bin/env bash
# Packages: builds the .deb and the .tar.gz with the package workflow preset,
# checks the .deb with lintian (no errors, no warnings beyond the documented
# overrides), that both carry the licence and that kestrin-inspect --version
# gives it, and both manual pages with groff and man (no warnings).
#
# Needs these Debian packages (installed when missing):
#   cmake ninja-build g++ nlohmann-json3-dev dpkg-dev file lintian groff man-db python3
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ nlohmann-json3-dev dpkg-dev file lintian groff man-db python3)
.ci/install.sh "${packages[@]}"

# groff and man report problems on stderr but exit 0: any output is a failure.
check_quiet() {
    local out
    out=$("$@" 2>&1 >/dev/null)
    if [ -n "$out" ]; then
        printf '%s\n' "$out" >&2
        echo "package.sh: warnings from: $*" >&2
        exit 1
    fi
}

echo "== manual pages: groff -man -ww -z and man -l"
for page in man/*.1; do
    check_quiet groff -man -ww -z "$page"
    check_quiet env MANWIDTH=80 man --warnings -l "$page"
done

echo "== .deb and .tar.gz (cmake --workflow --preset package)"
rm -rf build/package/packages
cmake --workflow --preset package

shopt -s nullglob
debs=(build/package/packages/kestrin_*.deb)
tgzs=(build/package/packages/kestrin-*.tar.gz)
if [ ${#debs[@]} -ne 1 ] || [ ${#tgzs[@]} -ne 1 ]; then
    echo "package.sh: expected one .deb and one .tar.gz in build/package/packages" >&2
    exit 1
fi

echo "== contents"
dpkg-deb --info "${debs[0]}"
contents=$(dpkg-deb --contents "${debs[0]}")
printf '%s\n' "$contents"
for f in usr/bin/kestrin usr/bin/kestrin-inspect \
         usr/share/man/man1/kestrin.1.gz usr/share/man/man1/kestrin-inspect.1.gz \
         usr/share/doc/kestrin/copyright usr/share/doc/kestrin/changelog.gz usr/share/doc/kestrin/SETUP.md \
         usr/share/doc/kestrin/examples/kestrin-dosemu; do
    grep -q " \./$f\$" <<<"$contents" || { echo "package.sh: $f missing from the .deb" >&2; exit 1; }
done
tar_contents=$(tar -tzf "${tgzs[0]}")
printf '%s\n' "$tar_contents"
for f in bin/kestrin bin/kestrin-inspect share/man/man1/kestrin.1.gz share/man/man1/kestrin-inspect.1.gz \
         share/doc/kestrin/copyright share/doc/kestrin/SETUP.md share/doc/kestrin/examples/kestrin-dosemu; do
    grep -q "/$f\$" <<<"$tar_contents" || { echo "package.sh: $f missing from the .tar.gz" >&2; exit 1; }
done
# Both archives carry the licence itself, in the copyright file.
licence=$(grep '^Permission is hereby granted' LICENSE)
deb_copyright=$(dpkg-deb --fsys-tarfile "${debs[0]}" | tar -xOf - ./usr/share/doc/kestrin/copyright)
tgz_copyright=$(tar -xzOf "${tgzs[0]}" --wildcards '*/share/doc/kestrin/copyright')
for copyright in "$deb_copyright" "$tgz_copyright"; do
    grep -qF " $licence" <<<"$copyright" || { echo "package.sh: a copyright file lacks the licence" >&2; exit 1; }
done
unpacked=$(mktemp -d "${TMPDIR:-/tmp}/kestrin-deb.XXXXXX")
dpkg-deb -x "${debs[0]}" "$unpacked"
version=$("$unpacked/usr/bin/kestrin-inspect" --version)
rm -rf "$unpacked"
grep -q "^Copyright (C) 2026 the Kestrin authors$" <<<"$version" && grep -q "^MIT License" <<<"$version" ||
    { echo "package.sh: kestrin-inspect --version lacks the copyright and licence lines" >&2; exit 1; }

echo "== lintian"
# The overridden tag (packaging/debian/lintian-overrides) is not counted.
lintian --fail-on error,warning --display-info "${debs[0]}"
