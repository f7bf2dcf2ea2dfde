# What the benchmarks share; sourced by screen.sh, unseen.sh and wayland.sh
# once they have set $tmp (their scratch folder), with the tree's root as
# the working folder.

ticks=$(getconf CLK_TCK)  # clock ticks a second, the unit of cpu_ticks

# utime + stime of a process (all its threads), in clock ticks.
cpu_ticks() {
    local fields
    fields=$(sed 's/.*) //' "/proc/$1/stat")  # the name may hold spaces
    set -- $fields
    echo $((${12} + ${13}))
}

# The process's peak resident memory (VmHWM), in whole megabytes.
peak_mb() {
    awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"
}

# xvfb_start WIDTHxHEIGHT: a fresh Xvfb of that 24-bit screen; sets $server
# (its pid) and $display. Ends the script when no display comes up in 10 s.
xvfb_start() {
    rm -f "$tmp/display"
    Xvfb -displayfd 5 -screen 0 "$1x24" -nolisten tcp -noreset 5>"$tmp/display" \
        >/dev/null 2>&1 &
    server=$!
    for _ in $(seq 100); do
        [ -s "$tmp/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$tmp/display" ]; then
        echo "Xvfb did not start" >&2
        exit 1
    fi
    display=":$(head -n 1 "$tmp/display")"
}

# Ends the server that xvfb_start (or the script's own start) left in
# $server.
stop_server() {
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
}
