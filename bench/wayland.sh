#!/usr/bin/env bash
# What the native Wayland host costs next to the X11 CPU path, in one run:
# the saver full screen at 1920x1080 on a fresh Xvfb, on a fresh headless
# sway (pixman renderer, one output), and on sway with two outputs of
# 1920x1080, for several rounds in turn so that a machine that gets busier
# shows in every column. For each: CPU of the program and of the server
# (Xvfb or sway), frames per second (the program's --run-for report; on two
# outputs the first output's), peak memory, and the whole CPU (program +
# server) as a multiple of the same round's X11 row.
#
#   bash bench/wayland.sh [--seconds 20] [--rounds 3] [--build build] [--user NAME]
#
# sway will not run as root: run as root, the script runs sway and the
# program as --user (default mirovel-bench, made with useradd when missing);
# run as an ordinary user, as that user. The program must be readable by it.
#
# CPU is utime+stime from /proc/PID/stat over the run, less the first
# WARM_SECONDS and the last second, in percent of one core. Peak memory is
# VmHWM just before the end.
#
# Headless sway starts an output's next frame 16 ms after the last one's
# render has finished, so a client gets 1000 / (16 + render ms) frame
# callbacks a second: about 59 when sway has nothing to composite, fewer the
# more of the surface it composites each frame. Two peers on the same sway
# show that rate in every round, frames/s counted from the frame callbacks
# they receive (WAYLAND_DEBUG) after the first WARM_SECONDS: Weston's
# weston-simple-egl as a window covering the output, opaque, which damages
# the whole surface every frame (sway composites it all), and as a
# full-screen window (sway shows its buffer as it is and composites
# nothing). They draw through Mesa (llvmpipe here), so their CPU is not the
# program's to compare with. weston-simple-shm and weston-simple-damage
# cannot serve: with two buffers they stop at "Both buffers busy at
# redraw()", as sway with pixman reads a buffer until the next one is
# committed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=20
rounds=3
build=build
user=mirovel-bench
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --user) user="$2"; shift 2 ;;
    *) echo "usage: bash bench/wayland.sh [--seconds N] [--rounds N] [--build DIR] [--user NAME]" >&2; exit 2 ;;
    esac
done
for n in "$seconds" "$rounds"; do
    case "$n" in
    '' | *[!0-9]*) echo "--seconds and --rounds need whole numbers" >&2; exit 2 ;;
    esac
done
warm=5
if [ "$seconds" -lt $((warm + 3)) ]; then
    echo "--seconds must be at least $((warm + 3))" >&2
    exit 2
fi
for tool in Xvfb sway swaymsg setpriv weston-simple-egl; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install xvfb sway weston)" >&2; exit 1; }
done
program=$(realpath "$build/Mirovel-Quendra")
[ -x "$program" ] || { echo "$program is missing: build it first" >&2; exit 1; }

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    id "$user" >/dev/null 2>&1 || useradd -M -s /usr/sbin/nologin "$user"
    as_user=(setpriv --reuid="$user" --regid="$user" --init-groups)
fi

tmp=$(mktemp -d)
chmod 755 "$tmp"
runtime="$tmp/runtime"
mkdir -m 700 "$runtime"
[ ${#as_user[@]} -gt 0 ] && chown "$user" "$runtime"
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

# The environment of the Wayland runs, for sway and the program alike.
wl_env=(env -i PATH="$PATH" HOME="$tmp" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless
    WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1)

# start_x11: a fresh Xvfb; sets $server and $client_env.
start_x11() {
    xvfb_start 1920x1080
    client_env=(env DISPLAY="$display")
}

# start_sway OUTPUTS: a fresh headless sway with that many 1920x1080 outputs.
start_sway() {
    printf 'output * resolution 1920x1080\ndefault_border none\n' >"$tmp/sway.conf"
    chmod 644 "$tmp/sway.conf"
    rm -f "$runtime"/wayland-* "$runtime"/sway-ipc.*
    "${as_user[@]}" "${wl_env[@]}" sway -c "$tmp/sway.conf" >"$tmp/sway.log" 2>&1 &
    server=$!
    for _ in $(seq 100); do
        [ -S "$runtime/wayland-1" ] && ls "$runtime"/sway-ipc.* >/dev/null 2>&1 && break
        sleep 0.1
    done
    [ -S "$runtime/wayland-1" ] || { echo "sway did not start:" >&2; cat "$tmp/sway.log" >&2; exit 1; }
    local sock
    sock=$(ls "$runtime"/sway-ipc.* | head -n 1)
    for _ in $(seq 2 "$1"); do
        "${as_user[@]}" "${wl_env[@]}" SWAYSOCK="$sock" swaymsg create_output >/dev/null
    done
    sleep 0.5
    # sway runs as the user, so its pid is that of setpriv's exec.
    client_env=("${as_user[@]}" "${wl_env[@]}" WAYLAND_DISPLAY=wayland-1)
}


# row NAME START...: one measured run of the saver; with $peer set (a
# command), of that command instead, its frames/s from its frame callbacks.
peer=""
rows=()
row() {
    local name="$1"
    shift
    "$@"
    if [ -n "$peer" ]; then
        # shellcheck disable=SC2086
        (cd "$tmp" && exec "${client_env[@]}" WAYLAND_DEBUG=client $peer) 2>"$tmp/report" >/dev/null &
    else
        (cd "$tmp" && exec "${client_env[@]}" "$program" --saver --run-for "$seconds") \
            2>"$tmp/report" >/dev/null &
    fi
    client=$!
    sleep 1
    # The subshell execs into the program (through setpriv and env, which exec too).
    local c0 s0 c1 s1 hwm
    sleep $((warm - 1))
    c0=$(cpu_ticks "$client")
    s0=$(cpu_ticks "$server")
    sleep $((seconds - warm - 1))
    c1=$(cpu_ticks "$client")
    s1=$(cpu_ticks "$server")
    hwm=$(peak_mb "$client")
    if [ -n "$peer" ]; then
        kill "$client" 2>/dev/null || true
    fi
    wait "$client" || true
    client=""
    stop_server
    local span=$((seconds - warm - 1)) fps
    if [ -n "$peer" ]; then
        # Callback times are in ms and wrap now and then: the intervals
        # between callbacks after the warm-up, less the one that wraps.
        fps=$(awk -v warm="$warm" '/wl_callback@[0-9]+\.done/ {
                t = $0
                sub(/^\[ */, "", t)
                t += 0
                if (n++ && t > last) {
                    d = t - last
                    if (since >= warm * 1000) { span += d; m++ }
                    since += d
                }
                last = t
            }
            END { if (m > 10) printf "%.1f", m * 1000 / span }' "$tmp/report")
    else
        fps=$(sed -n 's/.* = \([0-9.]*\) frames per second.*/\1/p' "$tmp/report")
    fi
    if [ -z "$fps" ]; then
        echo "$name: no report:" >&2
        tail -n 5 "$tmp/report" >&2
        fps="–"
    fi
    rows+=("$name|$(((c1 - c0) * 1000 / (ticks * span)))|$(((s1 - s0) * 1000 / (ticks * span)))|$fps|$hwm|$peer")
}

echo "1920x1080 per output, ${seconds} s per run, ${rounds} rounds, $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M') UTC" >&2
echo "| round | run | CPU of the program | CPU of the server | frames/s | peak RSS | whole CPU / X11 |"
echo "|---|---|---|---|---|---|---|"
for round in $(seq "$rounds"); do
    rows=()
    row "X11 (Xvfb), cpu path" start_x11
    row "Wayland (sway), 1 output" start_sway 1
    row "Wayland (sway), 2 outputs" start_sway 2
    peer="weston-simple-egl -o"
    row "peer: weston-simple-egl -o, window over the output" start_sway 1
    peer="weston-simple-egl -f -o"
    row "peer: weston-simple-egl -f -o, full screen" start_sway 1
    peer=""
    IFS='|' read -r _ bc bs _ _ _ <<<"${rows[0]}"
    base=$((bc + bs))
    [ "$base" -gt 0 ] || base=1
    for r in "${rows[@]}"; do
        IFS='|' read -r name c s fps hwm was_peer <<<"$r"
        awk -v k="$round" -v n="$name" -v c="$c" -v s="$s" -v f="$fps" -v m="$hwm" -v b="$base" \
            -v p="$was_peer" 'BEGIN {
            ratio = p == "" ? sprintf("%.2f", (c + s) / b) : "–"
            printf "| %d | %s | %.1f %% | %.1f %% | %s | %s MB | %s |\n", k, n, c / 10, s / 10, f, m, ratio
        }'
    done
done
