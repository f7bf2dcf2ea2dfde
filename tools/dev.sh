#!/usr/bin/env bash
# One entry for a fresh Debian 12 machine:
#   bash tools/dev.sh show   install what is missing, build, show the saver
#   bash tools/dev.sh test   install what is missing, build, run every test
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build"

# Packages the build and the tests need. Fonts are committed, so no font
# tooling is needed to run.
packages=(build-essential cmake pkg-config libsdl2-dev libfreetype-dev libpixman-1-dev googletest
          libgtest-dev xvfb xauth xdotool x11-utils imagemagick
          libgl1-mesa-dri)  # Mesa's llvmpipe: the window tests' GPU path on Xvfb
# The Windows savers: cross compilers, dpkg-source to unpack Debian's SDL2 and
# FreeType sources, Wine to run the .scr files, pefile to read their resources.
windows_packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev wine wine64
                  python3-pefile)

install_missing() {
    local missing=()
    for p in "${packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_all() {
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j"$(nproc)"
}

case "${1:-}" in
show)
    install_missing
    build_all
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        exec "$build/Mirovel-Quendra" --window
    fi
    mkdir -p "$root/out"
    "$build/Mirovel-Quendra" --saver --snapshot "$root/out/mirovel.bmp" --size 1280x800 --seed 1 --at 4
    echo "No display here: wrote a picture of the saver to $root/out/mirovel.bmp"
    ;;
test)
    install_missing "${windows_packages[@]}"
    build_all
    (cd "$build" && ctest --output-on-failure -j"$(nproc)")
    # ---- Windows: cross-build the three .scr files and run them under Wine ----
    bash tools/windows/build.sh
    MIROVEL_LINUX_BUILD="$build" bash tests/windows/run.sh
    ;;
*)
    echo "usage: bash tools/dev.sh show|test" >&2
    exit 2
    ;;
esac
