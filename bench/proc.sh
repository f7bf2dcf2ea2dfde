# What the benchmarks read of a running process, from /proc; sourced by
# screen.sh, unseen.sh and wayland.sh.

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
