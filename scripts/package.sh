#!/usr/bin/env bash
# Builds the Debian packages into build/packages/: a release tree in build/package-tree/ with
# prefix /usr and the Debian layout, then CPack's DEB generator, one package per component.
# Compiler flags come from dpkg-buildflags, as for any Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TARVO_JOBS:-$(nproc)}
tree=build/package-tree
out=build/packages

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
CFLAGS=$(dpkg-buildflags --get CFLAGS) CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS) \
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS) LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DTARVO_DEB_LAYOUT=ON -DTARVO_WITH_TESTS=OFF -DTARVO_WITH_BENCH=OFF >/dev/null
cmake --build "$tree" -j "$jobs"
rm -rf "$tree/cpack"
(cd "$tree" && cpack -G DEB >cpack.log 2>&1) || { cat "$tree/cpack.log"; exit 1; }
rm -rf "$out"
mkdir -p "$out"
cp "$tree"/cpack/*.deb "$out"/
ls -1 "$out"
