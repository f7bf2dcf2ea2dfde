#!/usr/bin/env bash
# How light the saver is on a machine without a GPU, next to XScreenSaver's
# xmatrix in the same run: each program full screen on a fresh Xvfb (1920x1080
# unless --size says otherwise) for 20 s, and for each the CPU of the program
# and of the X server, the frames per second, the peak memory, and the whole
# CPU as a multiple of xmatrix's. xmatrix's steady cost drifts from run to run
# (18 to 30 % of a core at 1920x1080 on a quiet machine), so it runs three
# times, before, between and after the saver's rows, and the ratio is to the
# median of the three: one disturbed xmatrix row moves no ratio, and a
# machine that got busier during the run shows up as differing xmatrix rows.
#
#   bash bench/screen.sh [--size 1920x1080] [--seconds 20] [--build build] [--gpu]
#
# --gpu adds a row per style on the GPU path (Mesa's llvmpipe forced with
# MIROVEL_RENDERER=gpu), the way the saver drew before it had a CPU path.
#
# CPU is utime+stime from /proc/PID/stat over the run, less the first
# WARM_SECONDS (window and scene start) and the last second, in percent of
# one core. Peak memory is VmHWM from /proc/PID/status just before the end.
# Mirovel's frames per second is its own --run-for report; xmatrix reports
# none (its default -delay sleeps 10 ms after each frame, so it makes at most
# 100 a second).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=20
size=1920x1080
build=build
gpu=0
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --gpu) gpu=1; shift ;;
    *) echo "usage: bash bench/screen.sh [--size WxH] [--seconds N] [--build DIR] [--gpu]" >&2; exit 2 ;;
    esac
done
if ! [[ "$size" =~ ^[1-9][0-9]{0,4}x[1-9][0-9]{0,4}$ ]]; then
    echo "--size needs WIDTHxHEIGHT in pixels, e.g. 3840x2160" >&2
    exit 2
fi
case "$seconds" in
'' | *[!0-9]*) echo "--seconds needs a whole number of seconds" >&2; exit 2 ;;
esac
warm=5
if [ "$seconds" -lt $((warm + 3)) ]; then
    echo "--seconds must be at least $((warm + 3))" >&2
    exit 2
fi

xmatrix=/usr/libexec/xscreensaver/xmatrix
need=()
command -v Xvfb >/dev/null || need+=(xvfb)
[ -x "$xmatrix" ] || need+=(xscreensaver-data-extra)
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing: ${need[*]} (install them with apt-get, or run this as root)" >&2
        exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
for program in Mirovel-Quendra Mirovel-Solmeth Mirovel-Varrow; do
    if [ ! -x "$build/$program" ]; then
        echo "$build/$program is missing: build it first (cmake --build $build)" >&2
        exit 1
    fi
done

tmp=$(mktemp -d)
server=""
client=""
cleanup() {
    [ -n "$client" ] && kill "$client" 2>/dev/null || true
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

source bench/common.sh

# run NAME ENV... -- COMMAND...: one row of the table.
rows=()
run() {
    local name="$1"
    shift
    local env=()
    while [ "$1" != "--" ]; do env+=("$1"); shift; done
    shift
    xvfb_start "$size"
    env DISPLAY="$display" "${env[@]}" "$@" 2>"$tmp/report" >/dev/null &
    client=$!
    sleep "$warm"
    local c0 x0 c1 x1 hwm
    c0=$(cpu_ticks "$client")
    x0=$(cpu_ticks "$server")
    sleep $((seconds - warm - 1))
    c1=$(cpu_ticks "$client")
    x1=$(cpu_ticks "$server")
    hwm=$(peak_mb "$client")
    if [[ "$name" == xmatrix* ]]; then
        sleep 1
        kill "$client" 2>/dev/null || true
    fi
    wait "$client" || true
    client=""
    stop_server
    local span=$((seconds - warm - 1))
    local fps
    fps=$(sed -n 's/.* = \([0-9.]*\) frames per second.*/\1/p' "$tmp/report")
    [ -n "$fps" ] || fps="–"
    rows+=("$name|$(((c1 - c0) * 1000 / (ticks * span)))|$(((x1 - x0) * 1000 / (ticks * span)))|$fps|$hwm")
}

echo "Xvfb ${size}x24, ${seconds} s per program, $(nproc) cores, $(date -u +%Y-%m-%d)," \
    "load average $(cut -d ' ' -f 1-3 /proc/loadavg)" >&2
run "xmatrix (first)" -- "$xmatrix" -root
run Mirovel-Quendra -- "$build/Mirovel-Quendra" --saver --run-for "$seconds"
run "xmatrix (between)" -- "$xmatrix" -root
for program in Mirovel-Solmeth Mirovel-Varrow; do
    run "$program" -- "$build/$program" --saver --run-for "$seconds"
done
if [ "$gpu" = 1 ]; then
    for program in Mirovel-Quendra Mirovel-Solmeth Mirovel-Varrow; do
        run "$program (gpu path)" MIROVEL_RENDERER=gpu -- "$build/$program" --saver --run-for "$seconds"
    done
fi
run "xmatrix (last)" -- "$xmatrix" -root

# Per mille of a core above, printed as percent; the ratio is whole CPU
# (program + X server) over the median of the three xmatrix rows' whole CPU.
wholes=()
for row in "${rows[@]}"; do
    IFS='|' read -r name c x _ _ <<<"$row"
    [[ "$name" == xmatrix* ]] && wholes+=($((c + x)))
done
base=$(printf '%s\n' "${wholes[@]}" | sort -n | sed -n 2p)
[ "$base" -gt 0 ] || base=1
echo "| program | CPU of the program | CPU of the X server | frames/s | peak RSS | whole CPU / xmatrix median |"
echo "|---|---|---|---|---|---|"
for row in "${rows[@]}"; do
    IFS='|' read -r name c x fps hwm <<<"$row"
    awk -v n="$name" -v c="$c" -v x="$x" -v f="$fps" -v m="$hwm" -v b="$base" 'BEGIN {
        printf "| %s | %.1f %% | %.1f %% | %s | %s MB | %.2f |\n", n, c / 10, x / 10, f, m, (c + x) / b
    }'
done
