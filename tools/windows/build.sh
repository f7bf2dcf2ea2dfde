#!/usr/bin/env bash
# Cross-builds the three Windows screen savers from this Linux machine:
#
#   bash tools/windows/build.sh            -> build-win/Mirovel-*.scr, build-win/Mirovel-Windows.zip
#
# Steps, each skipped when its result is already there:
#   1. fetch Debian's source packages of SDL2 2.26.5 and FreeType 2.12.1
#      through a private deb-src list made from the archive addresses in the
#      system's own apt sources (the system's apt lists are left alone);
#   2. build both as static MinGW-w64 libraries into build-win/deps/prefix;
#   3. configure and build Mirovel with cmake/mingw-w64-x86_64.cmake;
#   4. check that every .scr imports only Windows system DLLs;
#   5. package the .scr files, the fonts and HIDDEN_MESSAGES.txt as a zip.
#
# Needs: g++-mingw-w64-x86-64-posix, cmake, dpkg-dev (apt-get source unpacks
# with dpkg-source). Set MIROVEL_WIN_BUILD to build elsewhere than build-win/.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
out=${MIROVEL_WIN_BUILD:-$root/build-win}
deps=$out/deps
prefix=$deps/prefix
jobs=${MIROVEL_JOBS:-$(nproc)}
[ "$jobs" -gt 2 ] && jobs=2  # the machines this runs on have 2 cores

DEBIAN_SUITE=bookworm
SDL2_VERSION=2.26.5
FREETYPE_VERSION=2.12.1
PROGRAMS=(Mirovel-Quendra Mirovel-Solmeth Mirovel-Varrow)

# shellcheck source=tools/apt_sources.sh
source "$root/tools/apt_sources.sh"

say() { printf '[windows] %s\n' "$*"; }
die() { printf '[windows] error: %s\n' "$*" >&2; exit 1; }

need_tools() {
    local missing=()
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
    command -v x86_64-w64-mingw32-windres >/dev/null || missing+=(binutils-mingw-w64-x86-64)
    command -v cmake >/dev/null || missing+=(cmake)
    command -v dpkg-source >/dev/null || missing+=(dpkg-dev)
    [ ${#missing[@]} -eq 0 ] || die "missing tools; install with: apt-get install ${missing[*]}"
}

fetch_sources() {
    # The stamp names what was fetched, so adding or updating a library
    # fetches again instead of building from a tree that lacks it.
    local stamp="$deps/src/.fetched-sdl2-$SDL2_VERSION-freetype-$FREETYPE_VERSION"
    if [ -f "$stamp" ]; then return 0; fi
    say "fetching Debian sources of SDL2 and FreeType"
    rm -rf "$deps/src"
    apt_fetch_source "$deps/apt" "$deps/src" "$DEBIAN_SUITE" libsdl2 freetype | sed 's/^/[windows] /' ||
        die "fetching the sources failed"
    # The same upstream versions as the Linux build, whatever the Debian revision.
    [ -d "$deps/src/libsdl2-$SDL2_VERSION+dfsg" ] ||
        die "Debian's libsdl2 source is not version $SDL2_VERSION: $(ls "$deps/src")"
    [ -d "$deps/src/freetype-$FREETYPE_VERSION+dfsg" ] ||
        die "Debian's freetype source is not version $FREETYPE_VERSION: $(ls "$deps/src")"
    touch "$stamp"
}

cross_cmake() {
    cmake -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
}

# build_static_dep NAME LABEL SOURCE_DIR [CMAKE OPTIONS...]: configures, builds
# and installs one library into $prefix once; a stamp file marks it done.
build_static_dep() {
    local name=$1 label=$2 source=$3
    shift 3
    if [ -f "$prefix/.$name" ]; then return 0; fi
    say "building $label (static)"
    local b=$deps/build-$name log=$deps/$name.log
    rm -rf "$b"
    cross_cmake -S "$source" -B "$b" "$@" >"$log" 2>&1 &&
        cmake --build "$b" -j"$jobs" >>"$log" 2>&1 &&
        cmake --install "$b" >>"$log" 2>&1 || {
        tail -40 "$log" >&2
        die "$label build failed (log: $log)"
    }
    touch "$prefix/.$name"
}

build_sdl2() {
    build_static_dep sdl2 "SDL2 $SDL2_VERSION" "$deps/src/libsdl2-$SDL2_VERSION+dfsg" \
        -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_CCACHE=OFF
}

build_freetype() {
    # No compressed or PNG glyph formats and no shaping: the program opens
    # plain TrueType files. Variable fonts and the stroker are in the core.
    build_static_dep freetype "FreeType $FREETYPE_VERSION" \
        "$deps/src/freetype-$FREETYPE_VERSION+dfsg" -DBUILD_SHARED_LIBS=OFF \
        -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
        -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

build_programs() {
    say "building ${PROGRAMS[*]}"
    cross_cmake -S "$root" -B "$out" -DMIROVEL_WIN_DEPS="$prefix" -DMIROVEL_TESTS=OFF >/dev/null
    cmake --build "$out" -j"$jobs" --target "${PROGRAMS[@]}" mirovel_data
}

# A self-contained .scr imports nothing but DLLs that every Windows has.
check_imports() {
    local allowed='^(kernel32|user32|gdi32|winmm|imm32|ole32|oleaut32|version|advapi32|setupapi|shell32|msvcrt|ws2_32|cfgmgr32|hid|dinput8|comdlg32|uuid|rpcrt4)\.dll$'
    for p in "${PROGRAMS[@]}"; do
        local dll
        while read -r dll; do
            echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed" ||
                die "$p.scr imports $dll, which is not a Windows system library"
        done < <(x86_64-w64-mingw32-objdump -p "$out/$p.scr" | sed -n 's/^\s*DLL Name: //p')
    done
}

package_zip() {
    local stage=$out/package
    local zip=$out/Mirovel-Windows.zip
    say "packaging $zip"
    rm -rf "$stage" "$zip"
    mkdir -p "$stage/Mirovel/fonts"
    for p in "${PROGRAMS[@]}"; do cp "$out/$p.scr" "$stage/Mirovel/"; done
    ls "$root"/data/fonts/*.ttf >/dev/null 2>&1 || die "no font files in data/fonts"
    # The fonts travel with their licences and the note on where they come from.
    cp "$root"/data/fonts/* "$stage/Mirovel/fonts/"
    # Notepad before Windows 10 1809 shows LF-only text as one line, and
    # without a byte-order mark it reads UTF-8 Hebrew as ANSI.
    { printf '\xef\xbb\xbf'; sed 's/$/\r/' "$root/data/HIDDEN_MESSAGES.txt"; } \
        >"$stage/Mirovel/HIDDEN_MESSAGES.txt"
    sed 's/$/\r/' "$root/win/INSTALL.txt" >"$stage/Mirovel/INSTALL.txt"
    (cd "$stage" && cmake -E tar cf "$zip" --format=zip Mirovel)
}

need_tools
mkdir -p "$deps"
fetch_sources
build_sdl2
build_freetype
build_programs
check_imports
package_zip
say "done: $(cd "$out" && ls ./*.scr Mirovel-Windows.zip | tr '\n' ' ')"
