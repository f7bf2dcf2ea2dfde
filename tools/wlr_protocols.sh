#!/usr/bin/env bash
# wlroots' protocol descriptions that Debian 12 packages nowhere but in the
# wlroots source package: layer-shell (the Wayland host's --saver overlay and
# --background wallpaper) and the virtual pointer (the compositor tests'
# mouse). This takes them from Debian's wlroots source, unpacked once, into
#
#   build-protocols/wlr-layer-shell-unstable-v1.xml
#   build-protocols/wlr-virtual-pointer-unstable-v1.xml
#
# (or the folder given as the first argument), where CMake looks for them
# (MIROVEL_WLR_PROTOCOLS). Without them the programs still build, with the
# layer modes off. Run again, it does nothing once the files are there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dest=${1:-$root/build-protocols}

DEBIAN_SUITE=bookworm
WLROOTS_VERSION=0.15.1
FILES=(wlr-layer-shell-unstable-v1.xml wlr-virtual-pointer-unstable-v1.xml)

# shellcheck source=tools/apt_sources.sh
source "$root/tools/apt_sources.sh"

say() { printf '[protocols] %s\n' "$*"; }
die() { printf '[protocols] error: %s\n' "$*" >&2; exit 1; }

# The stamp names the version, so another wlroots fetches again.
stamp=$dest/.wlroots-$WLROOTS_VERSION
if [ -f "$stamp" ]; then exit 0; fi
command -v dpkg-source >/dev/null || die "dpkg-source is missing; install with: apt-get install dpkg-dev"

say "fetching Debian's wlroots source for its protocol descriptions"
rm -rf "$dest/src"
apt_fetch_source "$dest/apt" "$dest/src" "$DEBIAN_SUITE" wlroots | sed 's/^/[protocols] /' ||
    die "fetching wlroots' source failed"
tree=$dest/src/wlroots-$WLROOTS_VERSION
[ -d "$tree" ] || die "Debian's wlroots source is not version $WLROOTS_VERSION: $(ls "$dest/src")"
for f in "${FILES[@]}"; do
    cp "$tree/protocol/$f" "$dest/$f" || die "wlroots $WLROOTS_VERSION has no protocol/$f"
done
# The sources are only needed for these few files.
rm -rf "$dest/src" "$dest/apt"
touch "$stamp"
say "wrote ${FILES[*]} into $dest"
