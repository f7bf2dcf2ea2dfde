#!/usr/bin/env bash
# Rebuilds docs/hands.png: the twelve hands of data/fonts, 27 letters each,
# drawn by mirovel-handsheet (the saver's own font loader and rasteriser).
#   bash tools/handsheet/make_handsheet.sh [BUILD_DIR] [--px SIZE]
# Needs a configured build folder (default: build) and ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
shift || true
cmake --build "$build" --target mirovel-handsheet >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/mirovel-handsheet" --fonts data/fonts "$@" "$tmp/handsheet.bmp"
# No timestamps in the PNG, so an unchanged picture gives an unchanged file.
convert "$tmp/handsheet.bmp" -strip -define png:exclude-chunks=date,time docs/hands.png
echo "wrote docs/hands.png"
