#!/usr/bin/env bash
# Mirovel as an installed XScreenSaver display mode, tested with the real
# thing: the Debian package built by tools/deb.sh, installed with dpkg, and
# Debian's XScreenSaver daemon and settings dialog on a private Xvfb display,
# run as an ordinary user (the daemon refuses root), who lists the modes with
# mirovel-xscreensaver.
#
#   bash tests/xscreensaver/run.sh [BUILD_DIR]      (as root; default build-xscreensaver)
#
# MIROVEL_XSS_DISPLAYS lists the Xvfb display numbers to try (default 70 to
# 75); MIROVEL_XSS_SHOTS names a folder that receives the screenshots of the
# daemon's window.
#
# Checks, in order:
#   package    the .deb's name, dependencies and files, and no maintainer
#              scripts; a relocated `cmake --install` whose hack-folder
#              program finds its data
#   install    dpkg -i leaves XScreenSaver's app-defaults as they were; a
#              copy of a program anywhere finds the fonts
#   man        every page renders with `man -l` without a warning and names
#              every option that --help prints
#   own file   a user without ~/.xscreensaver: `mirovel-xscreensaver add`
#              writes one; the daemon runs each Mirovel mode from it and
#              still lists its own modes after them; `remove` deletes the
#              file, and the daemon's list is the system list again
#   add        a user's settings file: `add` puts the modes at the end of
#              its list, and again changes nothing
#   select     `xscreensaver-command -select N` for each mode: the daemon's
#              window shows the rain (a screenshot of many colours that
#              changes within a second); -deactivate leaves no Mirovel
#              process within 1 s
#   cycles     20 switches between Mirovel and another mode: every Mirovel
#              is gone within 1 s of the switch, and the X server ends with
#              as many client connections as it started with
#   settings   xscreensaver-settings reads each mode's XML without a complaint
#              and runs the mode in its preview
#   remove     `mirovel-xscreensaver remove` gives the user's file back byte
#              for byte and the daemon its list of before; dpkg -r leaves
#              the app-defaults as they were
#
# An installed mirovel package is removed first, and the package stays
# installed only while the test runs; the test user stays. Every process the
# test starts runs as the test user and is ended by its id.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-xscreensaver}
display=""   # Xvfb's, once it runs
user=mirovel-xss
other_hack=deco   # a plain mode from xscreensaver-data to switch to and from
app_defaults=/etc/X11/app-defaults

if [ "$(id -u)" -ne 0 ]; then
    echo "tests/xscreensaver: skipped: installing the package and making a test user need root"
    exit 0
fi

# shellcheck source=../support/checks.sh
. "$root/tests/support/checks.sh"

work=$(mktemp -d /tmp/mirovel-xss.XXXXXX)
chmod 755 "$work"
xvfb_pid=""
daemon_pid=""
installed_by_test=0

as_user() {
    setpriv --reuid="$user" --regid="$user" --init-groups \
        env -i HOME="/home/$user" PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$display" "$@"
}
# The same in the background, with $! the id of the program itself.
as_user_bg() { (exec setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i HOME="/home/$user" PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$display" "$@") & }
# Live Mirovel processes of the test user: no other user's programs, and no
# zombie that its parent has not reaped yet (it has ended).
live_processes() { ps -u "$user" -o pid=,stat=,comm= 2>/dev/null | awk '$2 !~ /^Z/ { print $1, $3 }'; }
mirovel_pids() { live_processes | awk '$2 ~ /^Mirovel-/ { print $1 }'; }
# Waits up to $1 seconds of wall time (microseconds from bash's clock) for
# the command in the other arguments to succeed; looks every tenth of a second.
wait_for() {
    local deadline=$((${EPOCHREALTIME/./} + $1 * 1000000))
    shift
    until "$@"; do
        [ "${EPOCHREALTIME/./}" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}
no_mirovel() { [ -z "$(mirovel_pids)" ]; }
program_running() { live_processes | grep -q " $1\$"; }
program_gone() { ! program_running "$1"; }
# The X server's client connections: its open sockets less the listening ones
# counted at start. xlsclients sees only clients that name a window, and
# XRes needs another tool; a socket is every client, hung ones included.
server_sockets() { find "/proc/$xvfb_pid/fd" -lname 'socket:*' 2>/dev/null | wc -l; }

cleanup() {
    local pid
    [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null
    for pid in $(mirovel_pids); do kill -9 "$pid" 2>/dev/null; done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    if [ "$installed_by_test" = 1 ]; then dpkg -r mirovel >/dev/null 2>&1; fi
    rm -rf "$work"
}
trap cleanup EXIT

# ---- package ------------------------------------------------------------------
section "package"
bash "$root/tools/deb.sh" "$build" >"$work/deb.log" 2>&1 || { cat "$work/deb.log"; exit 1; }
version=$(sed -n 's/^project(Mirovel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
deb="$build/mirovel_${version}_amd64.deb"
[ -f "$deb" ] && pass "$(basename "$deb")" || { fail "no $deb"; ls "$build"/*.deb; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2-2.0-0 libfreetype6; do
    [[ ",$depends" == *", $lib "* || ",$depends" == *",$lib "* ]] &&
        pass "depends on $lib" || fail "Depends lacks $lib: $depends"
done
expected_files=(
    ./usr/libexec/xscreensaver/Mirovel-Quendra ./usr/libexec/xscreensaver/Mirovel-Solmeth
    ./usr/libexec/xscreensaver/Mirovel-Varrow
    "./usr/bin/Mirovel-Quendra -> ../libexec/xscreensaver/Mirovel-Quendra"
    "./usr/bin/Mirovel-Solmeth -> ../libexec/xscreensaver/Mirovel-Solmeth"
    "./usr/bin/Mirovel-Varrow -> ../libexec/xscreensaver/Mirovel-Varrow"
    ./usr/share/xscreensaver/config/mirovel-quendra.xml
    ./usr/share/xscreensaver/config/mirovel-solmeth.xml
    ./usr/share/xscreensaver/config/mirovel-varrow.xml
    ./usr/share/man/man6/Mirovel-Quendra.6.gz ./usr/share/man/man6/Mirovel-Solmeth.6.gz
    ./usr/share/man/man6/Mirovel-Varrow.6.gz
    ./usr/share/mirovel/HIDDEN_MESSAGES.txt ./usr/share/mirovel/fonts/Proto-Canaanite.ttf
    ./usr/share/mirovel/fonts/Heebo.ttf
    ./usr/bin/mirovel-xscreensaver ./usr/share/man/man1/mirovel-xscreensaver.1.gz
    ./usr/share/doc/mirovel/copyright ./usr/share/doc/mirovel/changelog.gz
    ./usr/share/doc/mirovel/README.Debian)
dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' >"$work/contents"
missing=0
for f in "${expected_files[@]}"; do grep -qxF "$f" "$work/contents" || { fail "package lacks $f"; missing=1; }; done
[ "$missing" = 0 ] && pass "package holds the programs, links, settings pages, manual pages, data and documentation"
# Nothing runs as root on install or removal, so nothing can touch another
# package's files.
control=$(dpkg-deb -I "$deb" | awk '/^ *[0-9]+ bytes, +[0-9]+ lines/ { print $NF }' | sort | tr '\n' ' ')
[ "$control" = "control md5sums " ] && pass "no maintainer scripts or triggers" ||
    fail "control members: $control"

# A relocated install: the hack folder's program finds ../../share/mirovel.
# With only the first font there the load fails naming the folder it chose,
# which tells that folder apart from the build's own /usr prefix.
stage="$work/stage"
cmake --install "$build" --prefix "$stage" >/dev/null
hack="$stage/libexec/xscreensaver/Mirovel-Quendra"
"$stage/bin/Mirovel-Solmeth" --saver --snapshot "$work/relocated.bmp" --size 64x48 --seed 1 2>"$work/err" &&
    [ -s "$work/relocated.bmp" ] && pass "relocated bin/ link draws" ||
    fail "relocated bin/ link: $(cat "$work/err")"
find "$stage/share/mirovel/fonts" -name '*.ttf' ! -name Proto-Canaanite.ttf -delete
"$hack" --saver --snapshot "$work/x.bmp" --size 64x48 2>"$work/err"
grep -qF "$stage/libexec/xscreensaver/../../share/mirovel/fonts/Phoenician-Ahiram.ttf" "$work/err" &&
    pass "the hack folder's program looks in ../../share/mirovel/fonts" ||
    fail "relocated hack folder: $(cat "$work/err")"

# ---- install ------------------------------------------------------------------
section "install"
dpkg -r mirovel >/dev/null 2>&1
for f in XScreenSaver-gl XScreenSaver-nogl XScreenSaver; do
    [ -f "$app_defaults/$f" ] && [ ! -L "$app_defaults/$f" ] && cp -p "$app_defaults/$f" "$work/$f.before"
done
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
installed_by_test=1
pass "dpkg -i"
list="$app_defaults/XScreenSaver"
same=1
for f in "$work"/*.before; do
    cmp -s "$f" "$app_defaults/$(basename "$f" .before)" || { fail "dpkg -i changed $(basename "$f" .before)"; same=0; }
done
[ "$same" = 1 ] && pass "dpkg -i leaves XScreenSaver's app-defaults as they were"

mkdir -p "$work/elsewhere"
cp /usr/libexec/xscreensaver/Mirovel-Varrow "$work/elsewhere/"
"$work/elsewhere/Mirovel-Varrow" --saver --snapshot "$work/elsewhere.bmp" --size 64x48 --seed 1 \
    2>"$work/err" && pass "a copy in an unrelated folder finds the installed fonts" ||
    fail "copy elsewhere: $(cat "$work/err")"
"$work/elsewhere/Mirovel-Varrow" | grep -qF "The list of hidden verses: /usr/share/mirovel/HIDDEN_MESSAGES.txt" &&
    pass "and the installed verse list" || fail "copy elsewhere: no verse list"
for program in /usr/bin/Mirovel-Quendra /usr/libexec/xscreensaver/Mirovel-Solmeth; do
    "$program" --saver --snapshot "$work/p.bmp" --size 64x48 --seed 1 2>"$work/err" &&
        pass "$program draws" || fail "$program: $(cat "$work/err")"
done

# ---- man ----------------------------------------------------------------------
section "man"
options=$(/usr/bin/Mirovel-Quendra --help | grep -o -- '--[a-z-]*' | sort -u)
# The pages as the package holds them: minimal Debian images keep dpkg from
# unpacking anything under /usr/share/man.
dpkg-deb -x "$deb" "$work/unpacked"
for page in "$work"/unpacked/usr/share/man/man6/Mirovel-*.6.gz; do
    warnings=$(MANWIDTH=80 man --warnings=all -l "$page" 2>&1 >"$work/page.txt")
    [ -z "$warnings" ] && [ -s "$work/page.txt" ] && pass "man -l $(basename "$page")" ||
        fail "man -l $page: $warnings"
    for option in $options; do
        grep -qF -- "$option" "$work/page.txt" || fail "$(basename "$page") lacks $option"
    done
done
page=$work/unpacked/usr/share/man/man1/mirovel-xscreensaver.1.gz
warnings=$(MANWIDTH=80 man --warnings=all -l "$page" 2>&1 >"$work/page.txt")
[ -z "$warnings" ] && grep -q "mirovel-xscreensaver add" "$work/page.txt" &&
    pass "man -l $(basename "$page")" || fail "man -l $page: $warnings"

# ---- the daemon -----------------------------------------------------------------
section "daemon"
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"
home=/home/$user
settings_file=$home/.xscreensaver
# No fading (it would blur the screenshots), no lock, no splash, and one hour
# before the daemon would cycle on its own. The daemon starts with these; the
# first checks then take the file away again.
write_settings() {
    printf 'timeout:\t1:00:00\ncycle:\t1:00:00\nlock:\tFalse\nfade:\tFalse\nunfade:\tFalse\nsplash:\tFalse\n' \
        >"$settings_file"
    chown "$user:" "$settings_file"
}
write_settings
shots="$work/shots"
install -d -o "$user" "$shots"

# The first free display of the test's own few numbers (a machine shared with
# other tests keeps the rest); a number taken since the look fails and the
# next is tried.
server_answers() { kill -0 "$xvfb_pid" 2>/dev/null && as_user xdpyinfo >/dev/null 2>&1; }
for number in ${MIROVEL_XSS_DISPLAYS:-70 71 72 73 74 75}; do
    [ -e "/tmp/.X$number-lock" ] && continue
    display=:$number
    as_user_bg Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1
    xvfb_pid=$!
    wait_for 10 server_answers && break
    kill "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
done
[ -n "$xvfb_pid" ] || { fail "no Xvfb display could be started"; cat "$work/xvfb.log"; exit 1; }
as_user_bg xscreensaver -no-splash -verbose >"$work/daemon.log" 2>&1
daemon_pid=$!
wait_for 30 as_user xscreensaver-command -version >"$work/version.log" 2>&1 ||
    { fail "the daemon did not answer"; cat "$work/version.log" "$work/daemon.log"; exit 1; }
pass "xscreensaver runs as $user on $display"

# The 1-based place of a command in the daemon's list: the user's own
# entries first (here only Mirovel's, one a line), then the system list,
# which names none of them.
user_entries() { grep -E '^ *"Mirovel: [A-Za-z]+" +Mirovel-[A-Za-z]+ --root' "$settings_file" 2>/dev/null; }
index_of() {
    local n
    n=$(user_entries | grep -n " $1 --root" | cut -d: -f1)
    [ -n "$n" ] && { echo "$n"; return; }
    n=$(awk -v name="$1" '/^\*programs:/ { on = 1; next }
        on { n++; if ($0 ~ "[ \t]" name " ") { print n; exit } if ($0 !~ /\\$/) exit }' "$list")
    [ -n "$n" ] && echo $((n + $(user_entries | wc -l)))
}
other_index=$(index_of "$other_hack")
[ -n "$other_index" ] || { fail "$other_hack is not in $list"; exit 1; }
# The first mode of the system list that is installed (xscreensaver-data
# has some of them; xscreensaver-data-extra and -gl the others): its place and
# its program's name.
read -r first_index first_system < <(awk '/^\*programs:/ { on = 1; next }
    on { n++; sub(/^[ \t-]*([A-Za-z]+:)?[ \t]*("[^"]*")?[ \t]*/, "")
         if (system("test -x /usr/libexec/xscreensaver/" $1) == 0) { print n, $1; exit } }' "$list")
# Without the user's settings the daemon fades: its xscreensaver-gfx
# lingers a few seconds after -deactivate, and a -select that comes before it
# has gone finds it killed and a random mode started in its place.
gfx_gone() { ! live_processes | grep -q " xscreensaver-g"; }
# -select N runs the program named. Without the user's settings the daemon
# fades out first (3 s), which takes longer on a busy machine.
selects() {
    as_user xscreensaver-command -select "$1" >/dev/null
    local ok=0
    wait_for 15 program_running "$2" && ok=1
    as_user xscreensaver-command -deactivate >/dev/null
    wait_for 5 no_mirovel
    wait_for 5 program_gone "$2"
    wait_for 10 gfx_gone
    [ "$ok" = 1 ]
}
mirovel_xscreensaver() { as_user mirovel-xscreensaver "$@" >>"$work/command.log" 2>&1; }

section "own file"
rm -f "$settings_file"
selects "$other_index" "$other_hack" && pass "without ~/.xscreensaver, -select $other_index runs $other_hack" ||
    fail "without ~/.xscreensaver, -select $other_index ran no $other_hack"
mirovel_xscreensaver add && [ -f "$settings_file" ] && pass "mirovel-xscreensaver add writes ~/.xscreensaver" ||
    fail "mirovel-xscreensaver add: $(cat "$work/command.log")"
for mode in Quendra Solmeth Varrow; do
    n=$(index_of "Mirovel-$mode")
    selects "$n" "Mirovel-$mode" && pass "-select $n runs Mirovel-$mode from the user's own list" ||
        fail "-select ${n:-?} ran no Mirovel-$mode"
done
n=$(index_of "$other_hack")
selects "$n" "$other_hack" && pass "the system's modes follow: -select $n runs $other_hack" ||
    fail "after add, -select $n ran no $other_hack"
mirovel_xscreensaver remove && [ ! -e "$settings_file" ] &&
    pass "mirovel-xscreensaver remove deletes the file it wrote" ||
    fail "mirovel-xscreensaver remove left $(ls -l "$settings_file" 2>&1)"
selects "$first_index" "$first_system" &&
    pass "the daemon's list is the system list again: -select $first_index runs $first_system" ||
    fail "after remove, -select $first_index ran no $first_system"
selects "$other_index" "$other_hack" && pass "and -select $other_index runs $other_hack" ||
    fail "after remove, -select $other_index ran no $other_hack"

section "add"
write_settings
cp "$settings_file" "$work/settings.saved"
mirovel_xscreensaver add && [ "$(user_entries | wc -l)" = 3 ] &&
    cmp -s "$work/settings.saved" <(head -c "$(stat -c %s "$work/settings.saved")" "$settings_file") &&
    pass "add lists the three modes after the user's own settings" ||
    fail "add: $(cat "$work/command.log"; cat "$settings_file")"
cp "$settings_file" "$work/settings.added"
mirovel_xscreensaver add && cmp -s "$settings_file" "$work/settings.added" &&
    pass "add again changes nothing" || fail "add again changed the file"

# A screenshot of the whole screen, which the daemon's window covers.
shoot() { as_user import -window root "$shots/$1.png" 2>/dev/null; }
colours() { convert "$shots/$1.png" -format '%k' info:; }
changed_pixels() { compare -metric AE "$shots/$1.png" "$shots/$2.png" null: 2>&1 | cut -d' ' -f1; }

section "select"
for mode in Quendra Solmeth Varrow; do
    program=Mirovel-$mode
    n=$(index_of "$program")
    as_user xscreensaver-command -select "$n" >/dev/null
    if ! wait_for 5 program_running "$program"; then
        fail "-select $n started no $program"
        continue
    fi
    # The scene warms up before its first frame, longer on a busy machine:
    # screenshots a second apart, until two in a row show the rain (many
    # colours) and differ, so it moves: a window left showing one picture, or
    # the black of a window not yet drawn, never passes.
    shoot "$mode-0"
    previous=$(colours "$mode-0")
    shown=0
    for i in 1 2 3 4 5 6 7 8; do
        sleep 1
        shoot "$mode-$i"
        c=$(colours "$mode-$i")
        d=$(changed_pixels "$mode-$((i - 1))" "$mode-$i")
        if [ "${previous:-0}" -gt 16 ] && [ "${c:-0}" -gt 16 ] && [ "${d:-0}" -gt 0 ] 2>/dev/null; then
            shown=1
            break
        fi
        previous=$c
    done
    [ -n "${MIROVEL_XSS_SHOTS:-}" ] && mkdir -p "$MIROVEL_XSS_SHOTS" && cp "$shots/$mode-$i.png" "$MIROVEL_XSS_SHOTS/"
    if [ "$shown" = 1 ] && program_running "$program"; then
        pass "-select $n shows $program ($c colours, $d pixels changed in 1 s, after $i s)"
    else
        fail "-select $n: $program's screen has $c colours, $d pixels changed in 1 s"
    fi
    as_user xscreensaver-command -deactivate >/dev/null
    wait_for 1 no_mirovel && pass "-deactivate ends $program within 1 s" ||
        fail "-deactivate left $(mirovel_pids | wc -l) Mirovel processes after 1 s"
    wait_for 5 no_mirovel
done

section "cycles"
sleep 1
baseline=$(server_sockets)
modes=(Quendra Solmeth Varrow)
late=0
for round in $(seq 1 20); do
    program=Mirovel-${modes[$((round % 3))]}
    as_user xscreensaver-command -select "$(index_of "$program")" >/dev/null
    wait_for 5 program_running "$program" || fail "round $round: $program did not start"
    sleep 0.5
    as_user xscreensaver-command -select "$other_index" >/dev/null
    wait_for 1 no_mirovel || late=$((late + 1))
done
as_user xscreensaver-command -deactivate >/dev/null
sleep 1
left=$(mirovel_pids | wc -l)
[ "$late" = 0 ] && pass "every Mirovel ended within 1 s of the switch" ||
    fail "$late of 20 switches left a Mirovel process after 1 s"
[ "$left" = 0 ] && pass "20 cycles leave no Mirovel process" || fail "20 cycles left $left Mirovel processes"
# Counted afresh on every try: a connection may close a moment late.
sockets_back() { [ "$(server_sockets)" -le "$baseline" ]; }
wait_for 3 sockets_back || true
now=$(server_sockets)
[ "$now" -le "$baseline" ] && pass "X server connections: $baseline before, $now after" ||
    fail "X server connections grew from $baseline to $now"

section "settings"
for mode in Quendra Solmeth Varrow; do
    program=Mirovel-$mode
    xml=/usr/share/xscreensaver/config/${program,,}.xml
    # The settings dialog opens on the mode that `selected` names (0-based)
    # and reads its XML at once; --debug logs what it reads and runs.
    printf 'mode:\tone\nselected:\t%d\n' "$(($(index_of "$program") - 1))" >>"$home/.xscreensaver"
    log="$work/settings-$mode.log"
    : >"$log"
    as_user_bg timeout 8 xscreensaver-settings --debug >"$log" 2>&1
    settings_pid=$!
    # The preview must still be the same process two seconds after its start.
    wait_for 6 grep -q "forked [0-9]* ($program)" "$log"
    preview=$(sed -n "s/.*forked \([0-9]*\) ($program).*/\1/p" "$log" | head -1)
    sleep 2
    preview_alive=0
    [ -n "$preview" ] && live_processes | grep -q "^$preview $program\$" && preview_alive=1
    wait "$settings_pid"
    status=$?
    complaints=$(grep -iE "warning|parser error|not a valid|is required|does not exist|more than one menu" "$log" |
        grep -i "mirovel" || true)
    if grep -qF "reading $xml" "$log" && [ -z "$complaints" ] && [ "$status" = 124 ]; then
        pass "xscreensaver-settings reads ${xml##*/} without a complaint"
    else
        fail "xscreensaver-settings and ${xml##*/} (exit $status): ${complaints:-not read}"
    fi
    [ "$preview_alive" = 1 ] && pass "the settings preview runs $program" ||
        fail "the settings preview did not keep $program running"
    # Closing the dialog takes its preview window away; the preview must end.
    wait_for 3 no_mirovel && pass "closing the settings ends the preview" ||
        fail "closing the settings left $(mirovel_pids | wc -l) Mirovel processes"
    sed -i '/^mode:\|^selected:/d' "$home/.xscreensaver"
done
# The widgets the settings build their page from, and every command line they
# make is one the program takes: the ends of the size slider draw.
for xml in /usr/share/xscreensaver/config/mirovel-*.xml; do
    for end in low high; do
        value=$(sed -n "s/.* $end=\"\([0-9.]*\)\".*/\1/p" "$xml")
        /usr/bin/Mirovel-Quendra --saver --snapshot "$work/s.bmp" --size 64x48 --scale "$value" \
            2>"$work/err" || fail "${xml##*/}: --scale $value from the slider: $(cat "$work/err")"
    done
    python3 - "$xml" <<'EOF' && pass "${xml##*/}: style, verses and scale widgets" || fail "${xml##*/}: widgets"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
name = sys.argv[1].rsplit("/", 1)[1][:-4]
assert root.tag == "screensaver" and root.get("name") == name, root.attrib
assert root.find("command").get("arg") == "--root"
options = root.find(".//select[@id='style']").findall("option")
# The program's own style is the default: the one option without arguments.
own = name.split("-")[1]
sets = sorted(o.get("arg-set") or "" for o in options)
assert sets == [""] + ["--style " + k for k in ("quendra", "solmeth", "varrow") if k != own], sets
assert root.find(".//boolean[@arg-set='--no-messages']") is not None
assert root.find(".//number[@type='slider'][@arg='--scale %']") is not None
assert root.find("_description").text.strip()
EOF
done

# ---- remove -------------------------------------------------------------------
section "remove"
mirovel_xscreensaver remove && cmp -s "$settings_file" "$work/settings.saved" &&
    pass "mirovel-xscreensaver remove gives the user's file back byte for byte" ||
    fail "remove: $(diff "$work/settings.saved" "$settings_file" | head -5)"
for mode in Quendra Solmeth Varrow; do
    n=$(index_of "Mirovel-$mode")
    [ -z "$n" ] || fail "Mirovel-$mode is still listed at $n"
done
selects "$other_index" "$other_hack" && pass "-select $other_index runs $other_hack as before" ||
    fail "after remove, -select $other_index ran no $other_hack"
as_user xscreensaver-command -exit >/dev/null 2>&1
wait "$daemon_pid" 2>/dev/null
daemon_pid=""
dpkg -r mirovel >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
installed_by_test=0
for f in "$work"/*.before; do
    name=$(basename "$f" .before)
    cmp -s "$f" "$app_defaults/$name" && pass "dpkg -r leaves $name as it was" ||
        fail "$name differs after dpkg -r: $(diff "$f" "$app_defaults/$name" | head -5)"
done

finish tests/xscreensaver
