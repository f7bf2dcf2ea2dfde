#!/usr/bin/env bash
# The real XScreenSaver daemon drives a Mirovel program through many
# activations, cycles and deactivations; afterwards no Mirovel process may be
# left (SIGTERM ends it at once; a destroyed window ends it with 0) and the X
# server may hold no more clients than before.
#
#   bash tests/xscreensaver/cycles.sh PROGRAM [CYCLES]
#
# PROGRAM is the path of a built Mirovel program (its fonts beside it);
# MIROVEL_CYCLES_SCREEN sets the screen size (default 800x600).
# XScreenSaver refuses to run as root: as root the script makes (once) an
# ordinary user "mirovel-cycles" and runs the daemon as that user; otherwise
# it runs the daemon as the caller. Its own Xvfb picks a free display number.
# Prints one line per check; exit 0 when every check passed, 1 otherwise,
# 77 when XScreenSaver or Xvfb is missing.
set -euo pipefail

program=$(readlink -f "${1:?usage: cycles.sh PROGRAM [CYCLES]}")
cycles=${2:-20}
name=$(basename "$program")
command -v xscreensaver >/dev/null && command -v Xvfb >/dev/null || exit 77
[ -x "$program" ] || { echo "not a program: $program" >&2; exit 1; }

work=$(mktemp -d /tmp/mirovel-cycles.XXXXXX)
chmod 755 "$work"
# Set before anything starts, so that a failed start leaves nothing behind.
server=""
daemon=""
cleanup() {
    [ -n "$daemon" ] && kill "$daemon" 2>/dev/null || true
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    pkill -f -- "^$program( |\$)" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
as_user=()
user_home="$work/home"
if [ "$(id -u)" -eq 0 ]; then
    id mirovel-cycles >/dev/null 2>&1 || useradd -M -d /nonexistent -s /usr/sbin/nologin mirovel-cycles
    uid=$(id -u mirovel-cycles)
    gid=$(id -g mirovel-cycles)
    as_user=(setpriv --reuid="$uid" --regid="$gid" --init-groups)
fi
mkdir -p "$user_home"

# -ac: the daemon's user needs no cookie; the server is private to this run.
Xvfb -displayfd 3 -screen 0 "${MIROVEL_CYCLES_SCREEN:-800x600}x24" -ac -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.1; done
number=$(head -n 1 "$work/display")
[ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
display=":$number"

# Entry 1: --root; entry 2: the line people write by hand; entry 3: a plain
# X hack to cycle to (deco, from xscreensaver-data, which the daemon needs). The daemon expands $XSCREENSAVER_WINDOW itself.
cat > "$user_home/.xscreensaver" <<EOF
timeout:	0:30:00
cycle:	0:00:00
lock:	False
splash:	False
fade:	False
unfade:	False
mode:	one
selected:	0
programs:	\\
  "Mirovel root"	$program --root	\\n\\
  "Mirovel by id"	$program --window-id \$XSCREENSAVER_WINDOW -root	\\n\\
  "Plain"	/usr/libexec/xscreensaver/deco -root	\\n
EOF
chown -R "${uid:-$(id -u)}:${gid:-$(id -g)}" "$user_home" 2>/dev/null || true

user_env=(env -i HOME="$user_home" PATH=/usr/bin:/bin DISPLAY="$display")
"${as_user[@]}" "${user_env[@]}" xscreensaver -no-splash >"$work/daemon.log" 2>&1 &
daemon=$!
command_=("${as_user[@]}" "${user_env[@]}" xscreensaver-command)
# The daemon's own start, up to 10 s on a busy machine.
for _ in $(seq 100); do "${command_[@]}" -time >/dev/null 2>&1 && break; sleep 0.1; done
"${command_[@]}" -time >/dev/null 2>&1 || { echo "FAIL the daemon did not answer"; exit 1; }

# Live processes of this very program (a zombie has no command line left),
# and the server's client sockets.
live() { pgrep -c -f -- "^$program( |\$)" || true; }
clients() { find "/proc/$server/fd" -lname 'socket:*' 2>/dev/null | wc -l; }

failed=0
check() {  # check DESCRIPTION CONDITION...
    local what=$1
    shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failed=1; fi
}

before=$(live)
"${command_[@]}" -activate >/dev/null
sleep 1
"${command_[@]}" -deactivate >/dev/null
sleep 0.5
clients_before=$(clients)

"${command_[@]}" -select 1 >/dev/null
# The program's start takes a moment on a busy machine: up to 10 s.
for _ in $(seq 100); do [ "$(live)" -eq $((before + 1)) ] && break; sleep 0.1; done
sleep 1  # and a frame or two drawn
check "entry 1 (--root) runs under the daemon" test "$(live)" -eq $((before + 1))
# The rain is in the daemon's window: more than one colour, and moving.
import -display "$display" -window root "$work/first.png"
sleep 1
import -display "$display" -window root "$work/second.png"
colours=$(convert "$work/first.png" -format %k info:)
changed=$(compare -metric AE "$work/first.png" "$work/second.png" null: 2>&1 || true)
check "the daemon's window shows rain ($colours colours, $changed pixels changed in 1 s)" \
    test "$colours" -gt 1 -a "${changed%% *}" -gt 0
"${command_[@]}" -deactivate >/dev/null
# Watched every 50 ms for 1 s, so the line says how long it took, and what
# was still running when it took too long (state, parent, niceness: the
# daemon runs hacks at nice 10 and does not wait for them to end).
started=$(date +%s%N)
gone_ms=""
for _ in $(seq 20); do
    if [ "$(live)" -eq "$before" ]; then
        gone_ms=$((($(date +%s%N) - started) / 1000000))
        break
    fi
    sleep 0.05
done
[ -n "$gone_ms" ] || ps -o pid,ppid,stat,ni,etimes,wchan:20,args -C "$name" | sed 's/^/     /'
check "deactivation leaves no $name within 1 s${gone_ms:+ ($gone_ms ms)}" test -n "$gone_ms"

for i in $(seq "$cycles"); do
    "${command_[@]}" -select $((1 + (i % 2))) >/dev/null
    sleep 1.2
    "${command_[@]}" -select 3 >/dev/null
    sleep 0.6
done
"${command_[@]}" -deactivate >/dev/null
sleep 1
left=$(live)
clients_after=$(clients)
echo "after $cycles cycles: $((left - before)) $name left, X clients $clients_before -> $clients_after"
check "$cycles cycles leave no $name" test "$left" -eq "$before"
check "$cycles cycles leave no extra X client" test "$clients_after" -le "$clients_before"
exit $failed
