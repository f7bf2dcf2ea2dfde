#!/usr/bin/env bash
# The Debian package as Debian would judge it, checked on this machine:
#
#   bash tests/debian/run.sh [BUILD_DIR]     (as root; default build-xscreensaver)
#
#   lintian       `lintian -EvIL +pedantic`: no error, no warning, no
#                 pedantic tag, and only the info tags listed below
#   reproducible  a second build of the same commit in another folder gives
#                 the same bytes; every file carries the last commit's time
#   upgrade       with Mirovel installed, an XScreenSaver update whose
#                 app-defaults changed (xscreensaver-gl repacked with one line
#                 changed and a higher version) installs without a question:
#                 apt exits 0, the new file arrives, `dpkg --verify` finds no
#                 changed file; the same after `dpkg -r mirovel`
#
# The machine is left as it was found: the packages the test installs
# (xscreensaver-gl with its dependencies, Mirovel) are purged again, and an
# xscreensaver-gl that was installed before gets its own version back.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-xscreensaver}

if [ "$(id -u)" -ne 0 ]; then
    echo "tests/debian: skipped: installing packages needs root"
    exit 0
fi

# shellcheck source=../support/checks.sh
. "$root/tests/support/checks.sh"

work=$(mktemp -d /tmp/mirovel-debian.XXXXXX)
chmod 755 "$work"  # apt-get download writes here as _apt
packages_before=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }')
gl_before=$(dpkg-query -W -f='${db:Status-Abbrev} ${Version}' xscreensaver-gl 2>/dev/null |
    awk '$1 == "ii" { print $2 }')
gl_deb=""
export DEBIAN_FRONTEND=noninteractive

cleanup() {
    dpkg -r mirovel >/dev/null 2>&1
    # xscreensaver-gl back at its own version, or gone with what came with it.
    if [ -n "$gl_before" ] && [ -n "$gl_deb" ]; then
        dpkg -i "$gl_deb" >/dev/null 2>&1 || echo "tests/debian: could not put xscreensaver-gl $gl_before back" >&2
    fi
    local new
    new=$(comm -13 <(echo "$packages_before" | sort) \
        <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort))
    if [ -n "$new" ]; then
        # shellcheck disable=SC2086
        apt-get purge -y -q $new >"$work/purge.log" 2>&1 </dev/null ||
            { echo "tests/debian: could not purge $new" >&2; tail -5 "$work/purge.log" >&2; }
    fi
    rm -rf "$work"
}
trap cleanup EXIT

deb=$(bash "$root/tools/deb.sh" "$build" 2>"$work/deb.err" | tail -n 1)
[ -f "$deb" ] || { cat "$work/deb.err"; echo "tests/debian: no package built"; exit 1; }

# ---- lintian -------------------------------------------------------------------
section "lintian"
# Info tags that stay, each for its reason:
#   font-in-non-font-package, font-outside-font-dir: the twelve fonts are
#     the program's own modified letters, read from its data folder by path,
#     not fonts for the system's font list
#   package-contains-documentation-outside-usr-share-doc: HIDDEN_MESSAGES.txt
#     is data: the programs name it in their about text and --help, and
#     Windows' about box opens it
allowed='^I: mirovel: (font-in-non-font-package|font-outside-font-dir) \[usr/share/mirovel/fonts/[A-Za-z-]+\.ttf\]$|^I: mirovel: package-contains-documentation-outside-usr-share-doc \[usr/share/mirovel/HIDDEN_MESSAGES.txt\]$'
lintian -EvIL +pedantic "$deb" >"$work/lintian.log" 2>&1
lintian_status=$?
tags=$(grep -E '^[EWIPX]: ' "$work/lintian.log")
errors=$(echo "$tags" | grep -E '^[EWX]: ')
others=$(echo "$tags" | grep -E '^[IP]: ' | grep -vE "$allowed")
[ -z "$errors" ] && pass "no lintian error or warning" || fail "lintian: $errors"
[ -z "$others" ] && pass "only the known info tags ($(echo "$tags" | grep -c '^I: '))" ||
    fail "lintian, other tags: $others"
# The known tags are there, so lintian did read the package.
[ "$lintian_status" = 0 ] && echo "$tags" | grep -q '^I: mirovel: font-in-non-font-package' ||
    fail "lintian exited $lintian_status: $(tail -5 "$work/lintian.log")"

# ---- reproducible -------------------------------------------------------------------
section "reproducible"
again=$(bash "$root/tools/deb.sh" "$work/again" 2>"$work/deb.err" | tail -n 1)
if [ -f "$again" ] && cmp -s "$deb" "$again"; then
    pass "two builds of one commit, in two folders, give the same bytes ($(stat -c %s "$deb") bytes)"
else
    fail "the second build differs: $(cmp "$deb" "$again" 2>&1; cat "$work/deb.err")"
fi
commit_time=$(git -c safe.directory="$root" -C "$root" log -1 --format=%ct)
times=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time | awk '{ print $4 " " $5 }' | sort -u)
[ "$(echo "$times" | wc -l)" = 1 ] && [ "$(date -d "$times" +%s)" = "$commit_time" ] &&
    pass "every file carries the last commit's time" || fail "file times in the package: $times"

# ---- upgrade -------------------------------------------------------------------
section "upgrade"
if [ -z "$gl_before" ]; then
    apt-get install -y -q --no-install-recommends xscreensaver-gl >"$work/apt.log" 2>&1 </dev/null ||
        { tail -20 "$work/apt.log"; fail "xscreensaver-gl could not be installed"; exit 1; }
fi
gl_version=$(dpkg-query -W -f='${Version}' xscreensaver-gl)
(cd "$work" && apt-get download -q "xscreensaver-gl=$gl_version" >"$work/download.log" 2>&1)
gl_deb=$(ls "$work"/xscreensaver-gl_*.deb 2>/dev/null | head -1)
[ -n "$gl_deb" ] || { cat "$work/download.log"; fail "xscreensaver-gl $gl_version could not be downloaded"; exit 1; }

# Conffiles differ from their package's copy: dpkg --verify marks them with a
# 5 in the checksum column (files left out by a minimal image's path-exclude
# show as missing, which is not a change).
changed_files() { dpkg --verify xscreensaver-gl xscreensaver-data 2>&1 | grep -v '^missing '; }
[ -z "$(changed_files)" ] || fail "XScreenSaver's files were changed before the test: $(changed_files)"

dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i mirovel"; exit 1; }
pass "dpkg -i $(basename "$deb")"

# The same package a version later, with one line of its app-defaults changed.
repack="$work/repack"
dpkg-deb -R "$gl_deb" "$repack"
conffile=$repack/etc/X11/app-defaults/XScreenSaver-gl
grep -q '^\*timeout:' "$conffile" || { fail "no *timeout: line in XScreenSaver-gl"; exit 1; }
sed -i 's/^\*timeout:.*/*timeout:\t\t0:11:00/' "$conffile"
sed -i "s/^Version: .*/Version: ${gl_version}+mirovel1/" "$repack/DEBIAN/control"
new_deb="$work/xscreensaver-gl_${gl_version}+mirovel1_amd64.deb"
dpkg-deb --root-owner-group -b "$repack" "$new_deb" >/dev/null

apt-get install -y -q "$new_deb" >"$work/upgrade.log" 2>&1 </dev/null
status=$?
[ "$status" = 0 ] && ! grep -qi "conffile\|configuration file" "$work/upgrade.log" &&
    pass "the XScreenSaver update installs unattended (apt exits 0, no question)" ||
    fail "apt-get install of the update exited $status: $(tail -8 "$work/upgrade.log")"
[ "$(dpkg-query -W -f='${Version}' xscreensaver-gl)" = "${gl_version}+mirovel1" ] &&
    cmp -s "$conffile" /etc/X11/app-defaults/XScreenSaver-gl &&
    pass "XScreenSaver's changed app-defaults arrived" ||
    fail "the update's app-defaults did not arrive"
[ -z "$(changed_files)" ] && pass "dpkg --verify: XScreenSaver's files are as packaged" ||
    fail "dpkg --verify: $(changed_files)"

dpkg -r mirovel >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r mirovel"; }
[ -z "$(changed_files)" ] && cmp -s "$conffile" /etc/X11/app-defaults/XScreenSaver-gl &&
    pass "after dpkg -r mirovel, still as packaged" || fail "after dpkg -r: $(changed_files)"

finish tests/debian
