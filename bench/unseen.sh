#!/usr/bin/env bash
# What a window nobody sees costs: the saver's CPU while its window is shown,
# unmapped, shown again, covered by another window and uncovered, next to
# XScreenSaver's xmatrix in the same foreign window. On a fresh Xvfb per row:
#
#   mirovel --window-id  Mirovel-Quendra drawing into a window another client
#                        made (as XScreenSaver hands one over)
#   mirovel --window     its own window
#   xmatrix -window-id   the peer, in the same kind of foreign window
#
#   bash bench/unseen.sh [--seconds 3] [--runs 3] [--build build]
#
# Each phase lasts --seconds; its first half second (the change taking
# effect, a whole frame on showing again) is left out. CPU is utime+stime
# from /proc/PID/stat (all threads) in percent of one core, for the program
# and for the X server. Unmapping is xdotool windowunmap; the cover is a
# second window of the screen's size mapped on top (no window manager).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=3
runs=3
build=build
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "usage: bash bench/unseen.sh [--seconds N] [--runs N] [--build DIR]" >&2; exit 2 ;;
    esac
done
for value in "$seconds" "$runs"; do
    case "$value" in
    '' | *[!0-9]* | 0) echo "--seconds and --runs need a whole number above 0" >&2; exit 2 ;;
    esac
done
xmatrix=/usr/libexec/xscreensaver/xmatrix
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install xvfb xdotool)" >&2; exit 1; }
done
for program in Mirovel-Quendra mirovel-x11-helper; do
    [ -x "$build/$program" ] || { echo "$build/$program is missing: build it first" >&2; exit 1; }
done
[ -x "$xmatrix" ] || echo "no $xmatrix (xscreensaver-data-extra): its rows are left out" >&2

tmp=$(mktemp -d)
pids=()
cleanup() {
    exec 7>&- 8>&- 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

source bench/common.sh
width=1280
height=1024

# A window of another client, kept while file descriptor $1 stays open;
# its id goes to $opened, its client's process id to $opened_pid.
open_window() {
    local fd=$1 name=$2
    rm -f "$tmp/$name.fifo"
    mkfifo "$tmp/$name.fifo"
    DISPLAY=$display "$build/mirovel-x11-helper" window $width $height <"$tmp/$name.fifo" \
        >"$tmp/$name.id" &
    opened_pid=$!
    pids+=("$opened_pid")
    eval "exec $fd>\"$tmp/$name.fifo\""
    for _ in $(seq 100); do
        [ -s "$tmp/$name.id" ] && break
        sleep 0.05
    done
    opened=$(head -n 1 "$tmp/$name.id")
}

# phase NAME: measures the client and the server over one phase.
phase() {
    sleep 0.5
    local c0 x0
    c0=$(cpu_ticks "$client")
    x0=$(cpu_ticks "$server")
    sleep "$((seconds))"
    local c1 x1
    c1=$(cpu_ticks "$client")
    x1=$(cpu_ticks "$server")
    row+="|$(awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v t="$ticks" -v s="$seconds" \
        'BEGIN { printf "%.1f / %.1f", 100 * c / (t * s), 100 * x / (t * s) }')"
}

rows=()
one_row() {
    local name=$1
    shift
    xvfb_start "${width}x${height}"
    pids+=("$server")
    local target host_pid=
    if [ "$1" = own ]; then
        shift
        DISPLAY=$display "$@" 2>/dev/null &
        client=$!
        pids+=("$client")
        for _ in $(seq 100); do
            target=$(DISPLAY=$display xdotool search --name '^Mirovel$' 2>/dev/null | head -n 1) || true
            [ -n "$target" ] && break
            sleep 0.1
        done
    else
        open_window 7 host
        target=$opened
        host_pid=$opened_pid
        DISPLAY=$display "$@" "$target" 2>/dev/null &
        client=$!
        pids+=("$client")
    fi
    sleep 3  # the window and the scene start
    row="$name"
    phase
    DISPLAY=$display xdotool windowunmap "$target"
    phase
    DISPLAY=$display xdotool windowmap "$target"
    phase
    open_window 8 cover
    phase
    exec 8>&-
    phase
    rows+=("$row")
    # The client first: one that outlives its server complains of the lost
    # connection.
    kill "$client" 2>/dev/null || true
    wait "$client" 2>/dev/null || true
    exec 7>&- 2>/dev/null || true
    [ -n "$host_pid" ] && wait "$host_pid" 2>/dev/null || true
    kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    pids=()
}

echo "Xvfb ${width}x${height}x24, CPU path, ${seconds} s per phase, $(nproc) cores, $(date -u +%Y-%m-%d)" >&2
for run in $(seq "$runs"); do
    one_row "mirovel --window-id (run $run)" "$build/Mirovel-Quendra" --window-id
    one_row "mirovel --window (run $run)" own "$build/Mirovel-Quendra" --window
    [ -x "$xmatrix" ] && one_row "xmatrix -window-id (run $run)" "$xmatrix" -window-id
done
echo "CPU of the program / of the X server, percent of one core"
echo "| client | shown | unmapped | shown again | covered | uncovered |"
echo "|---|---|---|---|---|---|"
for row in "${rows[@]}"; do echo "| ${row//|/ | } |"; done
