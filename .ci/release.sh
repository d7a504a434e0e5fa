#!/usr/bin/env bash
# A release of the checked-out commit: the .deb, the .tar.gz and the Windows
# zip, built with the package and windows-package workflow presets, copied
# into build/release-files/ (or $1) with SHA256SUMS beside them. Every time
# stamp in them is the commit's (cmake/packaging.cmake), so two builds of
# one commit, in any folders and by any user, give the same bytes.
#
# Needs the packages of .ci/package.sh and .ci/windows-package.sh
# (installed when missing).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ nlohmann-json3-dev dpkg-dev file groff python3 mingw-w64 g++-mingw-w64-x86-64-posix)
.ci/install.sh "${packages[@]}"

out=${1:-build/release-files}
rm -rf build/package/packages build/windows-release/packages "$out"
cmake --workflow --preset package
cmake --workflow --preset windows-package
mkdir -p "$out"
cp build/package/packages/kestrin_*.deb build/package/packages/kestrin-*.tar.gz \
   build/windows-release/packages/kestrin-*-windows-x64.zip "$out"/
(cd "$out" && sha256sum -- *.deb *.tar.gz *.zip > SHA256SUMS)
cat "$out/SHA256SUMS"
