#!/usr/bin/env bash
# Rebuilds docs/styles.png: one offscreen picture of each style, side by side,
# from a fixed seed (the same build gives the same picture).
#   bash tools/make_style_pictures.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target Mirovel-Quendra >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for style in quendra solmeth varrow; do
    "$build/Mirovel-Quendra" --saver --style "$style" --snapshot "$tmp/$style.bmp" \
        --size 480x720 --seed 7 --at 6
done
convert "$tmp/quendra.bmp" "$tmp/solmeth.bmp" "$tmp/varrow.bmp" -bordercolor white -border 4 \
    +append -strip -define png:exclude-chunks=date,time docs/styles.png
echo "wrote docs/styles.png"
