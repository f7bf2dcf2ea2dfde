#!/usr/bin/env bash
# Runs the Windows screen savers under Wine and checks them against the
# Linux build:
#
#   bash tests/windows/run.sh [TEST NAME...]   (no names: every test)
#
# Needs the output of tools/windows/build.sh (build-win/, or MIROVEL_WIN_BUILD)
# and a Linux build of the same sources (build/, or MIROVEL_LINUX_BUILD), and
# the packages wine, wine64, xvfb, xdotool, imagemagick and python3-pefile.
#
# First without any display: version, help and usage errors, probe traces,
# snapshots and frame series against the Linux build's, the resources read
# back with pefile, the font search through the registry. Then under a
# private Xvfb: the about box (No, Yes, and Yes with a registry folder that
# lacks the verse list), the error box with a Hebrew argument, the preview
# inside a parent window that goes away, the full-screen saver ending on a
# key, and a --window that draws nothing while minimised. Ends with "N passed, N failed" and exit code 1 if any failed.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
out=${MIROVEL_WIN_BUILD:-$root/build-win}
linux=$(realpath -m "${MIROVEL_LINUX_BUILD:-$root/build}")
out=$(realpath -m "$out")
here=$root/tests/windows
work=$out/wine-tests
python=/usr/bin/python3  # Debian's, which has pefile

export WINEPREFIX=$out/wine-prefix
export WINEDEBUG=-all
export LC_ALL=C.UTF-8  # Wine turns the Unix arguments into UTF-16 by the locale
unset DISPLAY WAYLAND_DISPLAY MIROVEL_FONTS MIROVEL_SCALE

passed=0
failed=0
only=("$@")
xvfb_pid=

cleanup() {
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

die() {
    printf 'windows tests: %s\n' "$*" >&2
    exit 1
}

# check NAME COMMAND...: runs one test function and counts it.
check() {
    local name=$1
    shift
    if [ ${#only[@]} -gt 0 ] && [[ " ${only[*]} " != *" $name "* ]]; then return 0; fi
    local log=$work/$name.log
    if "$@" >"$log" 2>&1; then
        passed=$((passed + 1))
        printf 'ok    %s\n' "$name"
    else
        failed=$((failed + 1))
        printf 'FAIL  %s\n' "$name"
        sed 's/^/      /' "$log"
    fi
}

# wine_run SECONDS DIR PROGRAM ARGS...: runs a Windows program in DIR with a
# time limit; its standard output and error go to $work/last.out and
# last.err, its exit code is returned (124 or 137 after the time limit).
wine_run() {
    local seconds=$1 dir=$2
    shift 2
    (cd "$dir" && timeout -k 5 "$seconds" wine "$@" >"$work/last.out" 2>"$work/last.err")
}

# expect_code WANT GOT WHAT: one line on a mismatch.
expect_code() {
    [ "$1" = "$2" ] && return 0
    echo "$3: exit code $2, expected $1"
    echo "  stdout: $(head -c 400 "$work/last.out")"
    echo "  stderr: $(head -c 400 "$work/last.err")"
    return 1
}

# ---- set-up ------------------------------------------------------------------

for p in Quendra Solmeth Varrow; do
    [ -f "$out/Mirovel-$p.scr" ] || die "$out/Mirovel-$p.scr is missing: run tools/windows/build.sh"
    [ -x "$linux/Mirovel-$p" ] || die "$linux/Mirovel-$p is missing: build the Linux programs first"
done
[ -f "$out/Mirovel-Windows.zip" ] || die "$out/Mirovel-Windows.zip is missing"
for tool in wine wineserver Xvfb xdotool import timeout x86_64-w64-mingw32-gcc-posix; do
    command -v "$tool" >/dev/null || die "$tool is missing (see tools/dev.sh for the packages)"
done
$python -c 'import pefile' 2>/dev/null || die "python3-pefile is missing"

rm -rf "$work"
mkdir -p "$work"
# The savers as a user gets them: unpacked from the zip.
(cd "$work" && cmake -E tar xf "$out/Mirovel-Windows.zip") || die "the zip does not unpack"
app=$work/Mirovel
[ -d "$app/fonts" ] || die "the zip has no Mirovel/fonts folder"

for helper in preview_host box_tool window_tool; do
    x86_64-w64-mingw32-gcc-posix -municode -O2 -Wall -Wextra -static -o "$work/$helper.exe" \
        "$here/$helper.c" -lgdi32 || die "$helper.c does not compile"
done

# A test-owned Wine prefix, made once and kept in the build folder. Made
# without a display, Wine asks nothing about its Mono and Gecko add-ons.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "making the Wine prefix $WINEPREFIX"
    timeout -k 5 180 wineboot -i >/dev/null 2>&1
    wineserver -w
fi
wine_path() { winepath -w "$1" 2>/dev/null; }
reg_set_install_dir() {
    wine reg add 'HKLM\Software\Mirovel' /v InstallDir /t REG_SZ /d "$(wine_path "$1")" /f >/dev/null 2>&1
}
reg_clear() { wine reg delete 'HKLM\Software\Mirovel' /f >/dev/null 2>&1 || true; }
reg_clear

# ---- without a display -------------------------------------------------------

# One row per case: program | arguments | exit code | stream | expected text
# (stream "out" must equal the text, "err" must contain it, "help" must equal
# the Linux build's --help, "-" is not looked at). Without a display no window
# opens: the error box returns at once and the run ends with 1.
test_command_line() {
    local bad=0 p args code stream text got
    while IFS='|' read -r p args code stream text; do
        [ -z "$p" ] && continue
        read -r -a argv <<<"$args"
        wine_run 30 "$app" "./$p.scr" "${argv[@]}"
        got=$?
        expect_code "$code" "$got" "$p $args" || { bad=1; continue; }
        case $stream in
        out) [ "$(tr -d '\r' <"$work/last.out")" = "$text" ] ||
            { echo "$p $args: stdout is '$(cat "$work/last.out")'"; bad=1; } ;;
        err) grep -qF -- "$text" "$work/last.err" ||
            { echo "$p $args: stderr lacks '$text': '$(cat "$work/last.err")'"; bad=1; } ;;
        help) "$linux/$p" --help >"$work/linux-help.txt"
            tr -d '\r' <"$work/last.out" | cmp -s - "$work/linux-help.txt" ||
            { echo "$p --help differs from the Linux build's"; bad=1; } ;;
        esac
    done <<'EOF'
Mirovel-Quendra|--version|0|out|Mirovel 1.0.0.0
Mirovel-Solmeth|--version|0|out|Mirovel 1.0.0.0
Mirovel-Varrow|--version|0|out|Mirovel 1.0.0.0
Mirovel-Quendra|--help|0|help|
Mirovel-Varrow|-h|0|help|
Mirovel-Quendra|--bogus|2|err|Unknown option: --bogus (see --help)
Mirovel-Solmeth|--window --scale|2|err|Unknown option: --scale (see --help)
Mirovel-Quendra|/c -x|2|err|Unknown option: -x (see --help)
Mirovel-Varrow|--window --snapshot a.bmp|2|err|--size WxH is needed
Mirovel-Quendra|/a --bogus|0|-|
Mirovel-Solmeth|/A|0|-|
Mirovel-Varrow|/s|1|-|
Mirovel-Quendra|--window --run-for 1|1|-|
EOF
    return $bad
}

# The same seed gives the same trace on both systems; Windows' text mode
# writes CR LF, and nothing else may differ.
test_probe_matches_linux() {
    local bad=0 p
    for p in Mirovel-Quendra Mirovel-Solmeth Mirovel-Varrow; do
        local args=(--window --probe "$p.txt" --size 800x600 --seed 11 --seconds 20 --every 0.5)
        (cd "$work" && "$linux/$p" "${args[@]}") || { echo "$p: Linux probe failed"; bad=1; continue; }
        mv "$work/$p.txt" "$work/$p-linux.txt"
        wine_run 60 "$work" "$app/$p.scr" "${args[@]}"
        expect_code 0 $? "$p probe" || { bad=1; continue; }
        local lines crlf
        lines=$(wc -l <"$work/$p.txt")
        crlf=$(grep -c $'\r$' "$work/$p.txt")
        [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] ||
            { echo "$p: $crlf of $lines lines end in CR LF"; bad=1; }
        tr -d '\r' <"$work/$p.txt" | cmp - "$work/$p-linux.txt" ||
            { echo "$p: the trace differs from the Linux build's"; bad=1; }
        grep -q '^M ' "$work/$p-linux.txt" || { echo "$p: no verse in 20 s of trace"; bad=1; }
    done
    return $bad
}

# Snapshots and frame series must be byte-identical to the Linux build's:
# the same float32/double steps, and SDL's BMP writer on both sides.
compare_bmp() {
    cmp -s "$1" "$2" && return 0
    $python "$here/bmp_diff.py" "$1" "$2"
    return 1
}

test_pictures_match_linux() {
    local bad=0 p
    for p in Mirovel-Quendra Mirovel-Solmeth Mirovel-Varrow; do
        local args=(--window --snapshot "$p.bmp" --size 480x320 --seed 5 --at 3)
        (cd "$work" && "$linux/$p" "${args[@]}") || { echo "$p: Linux snapshot failed"; bad=1; continue; }
        mv "$work/$p.bmp" "$work/$p-linux.bmp"
        wine_run 60 "$work" "$app/$p.scr" "${args[@]}"
        expect_code 0 $? "$p snapshot" || { bad=1; continue; }
        compare_bmp "$work/$p-linux.bmp" "$work/$p.bmp" || { echo "$p: snapshot differs"; bad=1; }
    done
    # A frame series at the preview's scale, into a folder named with a
    # relative Windows path.
    mkdir -p "$work/frames-linux" "$work/frames-win"
    local args=(--style varrow --window --size 320x240 --scale 0.4 --seed 9 --seconds 0.2 --fps 20)
    (cd "$work" && "$linux/Mirovel-Quendra" "${args[@]}" --frames frames-linux) ||
        { echo "Linux frames failed"; bad=1; }
    wine_run 60 "$work" "$app/Mirovel-Quendra.scr" "${args[@]}" --frames 'frames-win'
    expect_code 0 $? "frames" || bad=1
    local n
    n=$(ls "$work/frames-win" | wc -l)
    [ "$n" = 4 ] || { echo "$n frame files, expected 4"; bad=1; }
    for f in "$work"/frames-linux/*.bmp; do
        compare_bmp "$f" "$work/frames-win/$(basename "$f")" || { echo "$(basename "$f") differs"; bad=1; }
    done
    return $bad
}

test_write_failure_is_exit_1() {
    local bad=0
    wine_run 60 "$work" "$app/Mirovel-Quendra.scr" --window --frames 'no-such-folder' --size 64x64 --seed 1
    expect_code 1 $? "frames into a missing folder" || bad=1
    [ ! -e "$work/no-such-folder" ] || { echo "the missing folder was made"; bad=1; }
    return $bad
}

# What the user unpacks: the three savers, every file of data/fonts (fonts,
# licences, notes), and the verse list with a byte-order mark and CR LF line
# ends for Notepad.
test_package() {
    local bad=0 f
    for f in Mirovel-Quendra.scr Mirovel-Solmeth.scr Mirovel-Varrow.scr INSTALL.txt; do
        [ -f "$app/$f" ] || { echo "the zip lacks Mirovel/$f"; bad=1; }
    done
    for f in "$root"/data/fonts/*; do
        cmp -s "$f" "$app/fonts/$(basename "$f")" || { echo "fonts/$(basename "$f") is missing or differs"; bad=1; }
    done
    [ "$(head -c 3 "$app/HIDDEN_MESSAGES.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
        { echo "HIDDEN_MESSAGES.txt has no UTF-8 byte-order mark"; bad=1; }
    tail -c +4 "$app/HIDDEN_MESSAGES.txt" | sed 's/\r$//' | cmp -s - "$root/data/HIDDEN_MESSAGES.txt" ||
        { echo "HIDDEN_MESSAGES.txt differs from data/HIDDEN_MESSAGES.txt beyond its line ends"; bad=1; }
    [ "$(grep -c $'\r$' "$app/HIDDEN_MESSAGES.txt")" = "$(wc -l <"$app/HIDDEN_MESSAGES.txt")" ] ||
        { echo "HIDDEN_MESSAGES.txt has lines without CR LF"; bad=1; }
    return $bad
}

test_resources() {
    $python "$here/check_pe.py" "$out"
}

# A lone .scr finds its fonts through HKLM\Software\Mirovel\InstallDir, and
# fails with exit 1 (and no hang) when neither its folder nor the registry
# has them.
test_fonts_from_registry() {
    local bad=0 lone=$work/lone
    mkdir -p "$lone"
    cp "$app/Mirovel-Solmeth.scr" "$lone/"
    local args=(--window --probe lone.txt --size 640x480 --seed 3 --seconds 5)
    reg_clear
    wine_run 60 "$lone" ./Mirovel-Solmeth.scr "${args[@]}"
    expect_code 1 $? "fonts in neither place" || bad=1
    reg_set_install_dir "$app"
    wine_run 60 "$lone" ./Mirovel-Solmeth.scr "${args[@]}"
    expect_code 0 $? "fonts from the registry folder" || bad=1
    reg_clear
    (cd "$work" && "$linux/Mirovel-Solmeth" "${args[@]}" && mv lone.txt lone-linux.txt)
    tr -d '\r' <"$lone/lone.txt" | cmp - "$work/lone-linux.txt" || { echo "trace differs"; bad=1; }
    return $bad
}

echo "Windows savers under Wine ($out)"
check command_line test_command_line
check probe_matches_linux test_probe_matches_linux
check pictures_match_linux test_pictures_match_linux
check write_failure_is_exit_1 test_write_failure_is_exit_1
check package test_package
check resources test_resources
check fonts_from_registry test_fonts_from_registry

# ---- under a virtual X server --------------------------------------------------

# Wine keeps its server for a few seconds after the last program; the next
# one must start afresh with the display.
wineserver -w
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for i in $(seq 150); do [ -s "$work/display" ] && break; sleep 0.1; done
display_number=$(tr -dc '0-9' <"$work/display")
[ -n "$display_number" ] || die "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$display_number

# box TITLE BUTTON: reads the box titled TITLE (up to 30 s) into
# $work/box.txt and presses BUTTON.
box() {
    (cd "$work" && timeout -k 5 40 wine ./box_tool.exe "$1" 30000 "$2" >box.raw 2>box.err)
    local status=$?
    tr -d '\r' <"$work/box.raw" >"$work/box.txt"
    return $status
}

# saver_in_background DIR ARGS...: starts a saver; its exit code lands in
# $work/bg.code when it ends (124 after 60 s).
saver_in_background() {
    local dir=$1
    shift
    rm -f "$work/bg.code"
    (cd "$dir" && timeout -k 5 60 wine "$@" >"$work/bg.out" 2>"$work/bg.err"
     echo $? >"$work/bg.code") &
}

wait_saver() {
    local i
    for i in $(seq 300); do
        [ -f "$work/bg.code" ] && { cat "$work/bg.code"; return 0; }
        sleep 0.1
    done
    echo "still running"
}

ABOUT_TEXT="Mirovel: Quendra\nVersion 1.0.0.0\n\nHebrew letters fall like rain in the hands they were written in over the ages: pictographs, Paleo-Hebrew, the square hand of the Dead Sea Scrolls and modern Hebrew. Every so often the bolder letters spell out a verse of Scripture, with the Name, Yahuah, written in Paleo-Hebrew.\n\nThis screen saver has no settings. Open the list of the hidden verses now?\n\nhttps://www.mirovel.org"
NOT_FOUND_TEXT="The list of hidden verses (HIDDEN_MESSAGES.txt) was not found beside the screen saver."

test_about_box_no() {
    reg_clear
    saver_in_background "$app" ./Mirovel-Quendra.scr
    box "Mirovel: Quendra" 7 || { cat "$work/box.err"; return 1; }
    [ "$(cat "$work/box.txt")" = "TEXT $ABOUT_TEXT" ] || { echo "about text:"; cat "$work/box.txt"; return 1; }
    [ "$(wait_saver)" = 0 ] || { echo "exit code $(wait_saver)"; return 1; }
}

# Yes opens HIDDEN_MESSAGES.txt beside the program in the text editor.
test_about_box_yes_opens_verse_list() {
    reg_clear
    saver_in_background "$app" ./Mirovel-Quendra.scr /c
    box "Mirovel: Quendra" 6 || { cat "$work/box.err"; return 1; }
    [ "$(wait_saver)" = 0 ] || { echo "exit code $(wait_saver)"; return 1; }
    box "HIDDEN_MESSAGES.txt - Notepad" 0 || { echo "no editor with HIDDEN_MESSAGES.txt"; return 1; }
}

# The registry's folder wins even when the list is missing there (it lies
# beside the program): the warning box follows.
test_about_box_registry_without_list_warns() {
    reg_set_install_dir "$work/lone"
    saver_in_background "$app" ./Mirovel-Quendra.scr
    box "Mirovel: Quendra" 6 || { cat "$work/box.err"; reg_clear; return 1; }
    box "Mirovel: Quendra" 1 || { echo "no warning box"; reg_clear; return 1; }
    reg_clear
    [ "$(cat "$work/box.txt")" = "TEXT $NOT_FOUND_TEXT" ] || { cat "$work/box.txt"; return 1; }
    [ "$(wait_saver)" = 0 ] || { echo "exit code $(wait_saver)"; return 1; }
}

# A Hebrew style name travels from the command line (UTF-16 on Windows,
# UTF-8 in argv) into the error box intact.
test_error_box_shows_utf8_message() {
    saver_in_background "$app" ./Mirovel-Varrow.scr --style "שלום"
    box "Mirovel" 1 || { cat "$work/box.err"; return 1; }
    [ "$(cat "$work/box.txt")" = 'TEXT Unknown style "שלום". Use quendra, solmeth or varrow.' ] ||
        { cat "$work/box.txt"; return 1; }
    [ "$(wait_saver)" = 2 ] || { echo "exit code $(wait_saver)"; return 1; }
}

test_preview_parent_gone() {
    saver_in_background "$app" ./Mirovel-Quendra.scr /p 12345
    box "Mirovel" 1 || { cat "$work/box.err"; return 1; }
    [ "$(cat "$work/box.txt")" = "TEXT The preview window could not be made." ] || { cat "$work/box.txt"; return 1; }
    [ "$(wait_saver)" = 1 ] || { echo "exit code $(wait_saver)"; return 1; }
}

# /p HWND inside a parent window of another process. SDL_RENDER_DRIVER picks
# the renderer: the default (direct3d) and the software one, whose frame
# rate shows the 30 ms pacing (unpaced, 320x240 software frames run at
# hundreds per second). Wine cannot show one process's drawing inside
# another's window, so the picture is not looked at here; the saver's
# --run-for report gives the size it drew at and the frames it presented.
preview_case() {
    local driver=$1
    (cd "$app" && SDL_RENDER_DRIVER=$driver timeout -k 5 90 wine "$work/preview_host.exe" \
        Mirovel-Quendra.scr --run-for 60 >"$work/preview.raw" 2>"$work/preview.err")
    local status=$?
    # The host's lines on standard output, the saver's report on standard error.
    tr -d '\r' <"$work/preview.raw" >"$work/preview.out"
    cat "$work/preview.out" "$work/preview.err"
    [ "$status" = 0 ] || { echo "preview host failed"; return 1; }
    local ended code frames seconds
    read -r _ ended code < <(grep '^ENDED' "$work/preview.out")
    [ "$code" = 0 ] || { echo "the saver's exit code is $code"; return 1; }
    grep -q '^window 0 on display 0 at 40,40 size 320x240' "$work/preview.err" ||
        { echo "the saver did not draw at the parent's 320x240"; return 1; }
    read -r frames seconds < <(sed -n 's/^\([0-9]*\) frames in \([0-9.]*\) s.*/\1 \2/p' "$work/preview.err")
    [ "${frames:-0}" -ge 1 ] || { echo "no frame was presented"; return 1; }
    # Wine's direct3d draws through software OpenGL here, and its first frames
    # can take seconds; the 320x240 software frames take a few milliseconds,
    # so there the pacing and the time to notice the parent's end show.
    if [ "$driver" = software ]; then
        # 30 ms a frame is at most 33.3 frames per second; a little slack for rounding.
        awk -v f="$frames" -v s="$seconds" 'BEGIN { exit !(f / s <= 34.0) }' ||
            { echo "$frames frames in $seconds s: faster than one frame per 30 ms"; return 1; }
        # One frame, then the tear-down and the process's exit.
        [ "$ended" -le 1000 ] || { echo "the saver ended $ended ms after its parent"; return 1; }
    fi
}
test_preview_default_renderer() { preview_case ""; }
test_preview_software_renderer_paced() { preview_case software; }

# The saver's window id once it shows (up to 30 s), or nothing when the
# program ended first or never showed one.
saver_window() {
    local i w
    for i in $(seq 300); do
        w=$(xdotool search --name '^Mirovel$' 2>/dev/null | head -1)
        [ -n "$w" ] && { echo "$w"; return; }
        [ -f "$work/bg.code" ] && return
        sleep 0.1
    done
}

# /s fills the 1024x768 screen with the rain, and a key ends it with exit 0.
test_saver_full_screen_ends_on_key() {
    saver_in_background "$app" ./Mirovel-Solmeth.scr /s
    local i w
    w=$(saver_window)
    [ -n "$w" ] || { echo "no saver window; exit $(cat "$work/bg.code" 2>/dev/null)"; return 1; }
    local geometry colours=0
    geometry=$(xdotool getwindowgeometry "$w" | tr -d '\n')
    [[ $geometry == *"Position: 0,0"*"Geometry: 1024x768"* ]] || { echo "window: $geometry"; return 1; }
    # The first frames come once the scene has warmed up and built its letters.
    for i in $(seq 30); do
        import -window root "$work/saver.png"
        colours=$(convert "$work/saver.png" -format '%k' info:)
        [ "$colours" -ge 200 ] && break
        sleep 0.5
    done
    [ "$colours" -ge 200 ] || { echo "only $colours colours on the screen"; return 1; }
    [ ! -f "$work/bg.code" ] || { echo "ended before the key"; return 1; }
    xdotool key space
    [ "$(wait_saver)" = 0 ] || { echo "exit code after the key: $(wait_saver)"; return 1; }
}

# A minimised --window is not drawn: the loop sleeps until an event, far
# below 2 % of a core (under Wine every frame of the GPU path is drawn by
# llvmpipe, over half a core); restored, it draws again.
test_minimised_window_draws_nothing() {
    saver_in_background "$app" ./Mirovel-Quendra.scr --window --run-for 25
    local w pid
    w=$(saver_window)
    [ -n "$w" ] || { echo "no window; exit $(cat "$work/bg.code" 2>/dev/null)"; return 1; }
    pid=$(xdotool getwindowpid "$w") || { echo "the window names no process"; return 1; }
    sleep 3  # the scene starts
    # The program hears of each change through Wine and the X server, late
    # on a busy machine: it has four stretches of 2 s to show it.
    local i minimised=100 restored=0
    (cd "$work" && wine ./window_tool.exe Mirovel minimize) || { echo "not minimised"; return 1; }
    for i in 1 2 3 4; do
        minimised=$(cpu_percent "$pid" 2)
        awk -v m="$minimised" 'BEGIN { exit !(m < 2) }' && break
    done
    (cd "$work" && wine ./window_tool.exe Mirovel restore) || { echo "not restored"; return 1; }
    for i in 1 2 3 4; do
        restored=$(cpu_percent "$pid" 2)
        awk -v r="$restored" 'BEGIN { exit !(r > 5) }' && break
    done
    echo "percent of a core: $minimised minimised, $restored restored" >&2
    awk -v m="$minimised" 'BEGIN { exit !(m < 2) }' ||
        { echo "$minimised % of a core while minimised"; return 1; }
    awk -v r="$restored" 'BEGIN { exit !(r > 5) }' ||
        { echo "only $restored % of a core once restored: not drawn again"; return 1; }
    [ "$(wait_saver)" = 0 ] || { echo "exit code: $(wait_saver)"; return 1; }
}

# The CPU (utime + stime) of process $1 over the next $2 seconds, in percent
# of one core.
cpu_percent() {
    local before after
    before=$(cpu_ticks "$1")
    sleep "$2"
    after=$(cpu_ticks "$1")
    awk -v d=$((after - before)) -v t="$(getconf CLK_TCK)" -v s="$2" 'BEGIN { printf "%.1f", 100 * d / (t * s) }'
}

cpu_ticks() {
    local fields
    fields=$(sed 's/.*) //' "/proc/$1/stat")  # the name may hold spaces
    set -- $fields
    echo $((${12} + ${13}))
}

check about_box_no test_about_box_no
check about_box_yes_opens_verse_list test_about_box_yes_opens_verse_list
check about_box_registry_without_list_warns test_about_box_registry_without_list_warns
check error_box_shows_utf8_message test_error_box_shows_utf8_message
check preview_parent_gone test_preview_parent_gone
check preview_default_renderer test_preview_default_renderer
check preview_software_renderer_paced test_preview_software_renderer_paced
check saver_full_screen_ends_on_key test_saver_full_screen_ends_on_key
check minimised_window_draws_nothing test_minimised_window_draws_nothing

echo "Windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
