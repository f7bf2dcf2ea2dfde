#!/usr/bin/env bash
# Builds the Debian package mirovel_<version>_amd64.deb:
#
#   bash tools/deb.sh [BUILD_DIR]      (default build-deb; prints the .deb's path last)
#
# The build folder is configured for /usr with the hack folder, and with the
# flags Debian builds its packages with (dpkg-buildflags, all hardening on:
# fortify, stack protector, relro, bindnow); cpack strips the programs and
# stamps every file with the time of the last commit (or SOURCE_DATE_EPOCH),
# so two builds of one commit give the same bytes, in any folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "${1:-$root/build-deb}"
build=$(cd "${1:-$root/build-deb}" && pwd)

# From the source folder: the flags map its path to "." in what the
# compiler writes (-ffile-prefix-map); the build folder's path is mapped
# too, as the programs' build ids hash it.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# ccache's base folder would turn the source's paths into paths relative to
# the build folder, which the mapping above cannot make the same everywhere.
export CCACHE_BASEDIR=
cppflags="$(dpkg-buildflags --get CPPFLAGS) -ffile-prefix-map=$build=."
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)

log=$(mktemp /tmp/mirovel-deb.XXXXXX)
trap 'rm -f "$log"' EXIT
step() { "$@" >>"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "tools/deb.sh: $* failed" >&2; exit 1; }; }
step cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIROVEL_TESTS=OFF \
    -DMIROVEL_XSCREENSAVER=ON -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
step cmake --build "$build" -j"$(nproc)" \
    --target Mirovel-Quendra Mirovel-Solmeth Mirovel-Varrow mirovel-xscreensaver mirovel_data
rm -f "$build"/mirovel_*.deb
cd "$build"
step cpack -G DEB
ls "$build"/mirovel_*.deb
