#!/usr/bin/env bash
# One entry for a fresh Debian 12 machine:
#   bash tools/dev.sh show   install what the programs need, build them, show the saver
#   bash tools/dev.sh test   install what the tests need too, build everything, run every test
#
# apt and the compiler write to logs in out/ (dev-install.log, dev-build.log);
# the terminal gets a few lines of progress, and the end of the log with its
# name when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build"
logs="$root/out"

# Packages, one a line, so that adding or dropping one is a one-line change.
# What the three programs need to build and run (the fonts are committed):
show_packages=(
    build-essential
    cmake
    libfreetype-dev
    libsdl2-dev
    libwayland-bin  # wayland-scanner: the Wayland host's protocol code
    libwayland-dev
    libx11-dev
    pkg-config
    wayland-protocols
)
# What the Linux tests need besides:
test_packages=(
    fonts-dejavu-core  # a real Latin-only font for the font loading tests
    googletest
    grim  # screenshots of the Wayland tests' outputs
    imagemagick
    libgl1-mesa-dri  # Mesa's llvmpipe: the window tests' GPU path on Xvfb
    libgtest-dev
    libpixman-1-dev  # pixman: the reference the CPU path's spans are checked against
    sway  # headless, with the pixman renderer: the compositor of the Wayland tests
    swayidle  # the idle daemon that starts the saver in the Wayland tests
    weston  # a compositor without a seat, and weston-terminal to cover the wallpaper
    wtype  # a virtual keyboard for the Wayland tests
    x11-utils
    xauth
    xdotool
    xscreensaver  # the daemon tests/xscreensaver runs the saver under
    xvfb
)
# The Windows savers: cross compilers, dpkg-source to unpack Debian's SDL2
# and FreeType sources, Wine to run the .scr files, pefile to read their
# resources.
windows_packages=(
    binutils-mingw-w64-x86-64
    dpkg-dev
    g++-mingw-w64-x86-64-posix
    python3-pefile
    wine
    wine64
)
# The Debian package and its tests besides (the daemon, and dpkg-dev for
# dpkg-buildflags and dpkg-shlibdeps, are listed above): file (which cpack's
# DEB generator runs), git for the time of the last commit, lintian; the
# daemon's modes, manual pages, ps and python3 for the checks.
xscreensaver_packages=(
    file
    git
    lintian
    man-db
    procps
    python3
    xscreensaver-data
)

programs=(Mirovel-Quendra Mirovel-Solmeth Mirovel-Varrow)

say() { printf '[dev] %s\n' "$*"; }
die() { printf '[dev] error: %s\n' "$*" >&2; exit 1; }

# fail LOG WHAT: the end of the log, its name, and exit 1.
fail() {
    tail -n 25 "$1" >&2
    die "$2 failed; the whole log is $1"
}

install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    # sudo resets the environment, so the variable goes through env: without
    # it debconf tries a dialog frontend and prints its complaints.
    local as_root=(env DEBIAN_FRONTEND=noninteractive)
    if [ "$(id -u)" -ne 0 ]; then
        as_root=(sudo "${as_root[@]}")
        sudo -v  # any password prompt comes now, before the quiet part
    fi
    mkdir -p "$logs"
    local log="$logs/dev-install.log" start=$SECONDS
    say "installing ${#missing[@]} packages (log: out/dev-install.log): ${missing[*]}"
    {
        "${as_root[@]}" apt-get -q update &&
            "${as_root[@]}" apt-get -q -y -o Dpkg::Use-Pty=0 install --no-install-recommends \
                "${missing[@]}"
    } >"$log" 2>&1 </dev/null || fail "$log" "installing packages"
    say "installed in $((SECONDS - start)) s"
}

# The build's "[ 42%]" lines as one line rewritten in place on a terminal.
show_progress() {
    if [ -t 1 ]; then
        awk 'match($0, /^\[ *[0-9]+%\]/) {
                 printf "\r[dev] building: %s", substr($0, RSTART + 1, RLENGTH - 2); fflush()
             }
             END { printf "\r\033[K"; fflush() }'
    else
        cat >/dev/null
    fi
}

# wlroots' layer-shell and virtual-pointer descriptions, from Debian's
# wlroots source package (tools/wlr_protocols.sh; once, into
# build-protocols/). `show` goes on without them (the Wayland layer modes
# are then off); `test` needs them for the compositor tests.
fetch_protocols() {
    local needed=$1 log="$logs/dev-protocols.log"
    mkdir -p "$logs"
    bash "$root/tools/wlr_protocols.sh" >"$log" 2>&1 </dev/null && return 0
    [ "$needed" = needed ] && fail "$log" "fetching wlroots' protocol descriptions"
    tail -n 5 "$log" >&2
    say "warning: no wlroots protocol descriptions (log: out/dev-protocols.log): on Wayland, --saver uses full-screen windows and --background is off"
}

# build_targets TESTS [TARGET...]: configures build/ with the tests ON or OFF
# and builds the targets (everything when none are named).
build_targets() {
    local tests=$1 log="$logs/dev-build.log" start=$SECONDS t
    shift
    local targets=()
    for t in "$@"; do targets+=(--target "$t"); done
    mkdir -p "$logs"
    say "building ${*:-everything} (log: out/dev-build.log)"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIROVEL_TESTS="$tests" \
        >"$log" 2>&1 </dev/null || fail "$log" "configuring"
    cmake --build "$build" -j"$(nproc)" "${targets[@]}" 2>&1 </dev/null | tee -a "$log" |
        show_progress || fail "$log" "the build"
    say "built in $((SECONDS - start)) s"
}

# The test steps, one a line.
run_tests() {
    (cd "$build" && ctest --output-on-failure -j"$(nproc)")
    bash tests/xscreensaver/run.sh "$root/build-xscreensaver"
    bash tests/debian/run.sh "$root/build-xscreensaver"
    # ---- Windows: cross-build the three .scr files and run them under Wine ----
    bash tools/windows/build.sh
    MIROVEL_LINUX_BUILD="$build" bash tests/windows/run.sh
}

case "${1:-}" in
show)
    install_missing "${show_packages[@]}"
    fetch_protocols optional
    build_targets OFF "${programs[@]}" mirovel_data
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        exec "$build/Mirovel-Quendra" --window
    fi
    mkdir -p "$root/out"
    "$build/Mirovel-Quendra" --saver --snapshot "$root/out/mirovel.bmp" --size 1280x800 --seed 1 --at 4
    echo "No display here: wrote a picture of the saver to $root/out/mirovel.bmp"
    ;;
test)
    install_missing "${show_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}" \
        "${xscreensaver_packages[@]}"
    fetch_protocols needed
    build_targets ON
    run_tests
    ;;
*)
    echo "usage: bash tools/dev.sh show|test" >&2
    exit 2
    ;;
esac
