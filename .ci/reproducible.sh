#!/usr/bin/env bash
# Two builds of this commit give the same release files: .ci/release.sh here
# (after .ci/package.sh and .ci/windows-package.sh its builds are up to date,
# so only the packages are made again) and in a fresh clone in another
# folder, with another umask; their SHA256SUMS must be the same.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    echo "reproducible.sh: uncommitted changes are left out of the second build" >&2
.ci/release.sh > /dev/null
other=$(mktemp -d "${TMPDIR:-/tmp}/kestrin-again.XXXXXX")
trap 'rm -rf "$other"' EXIT
git clone --quiet --no-hardlinks . "$other/kestrin"
git -C "$other/kestrin" checkout --quiet "$(git rev-parse HEAD)"
(cd "$other/kestrin" && umask 002 && .ci/release.sh > "$other/release.log" 2>&1) || { cat "$other/release.log"; exit 1; }
if ! diff build/release-files/SHA256SUMS "$other/kestrin/build/release-files/SHA256SUMS"; then
    echo "reproducible.sh: a second build of $(git rev-parse --short HEAD) gives other archives" >&2
    exit 1
fi
cat build/release-files/SHA256SUMS
echo "== the same release files from a second build, in $((SECONDS - started)) s"
