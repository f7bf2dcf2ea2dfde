# A fresh X server for the benchmarks; sourced by screen.sh, unseen.sh and
# wayland.sh, which set $tmp (their scratch folder) first.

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
