#!/usr/bin/env bash
# Rebuilds docs/specimen.png: the twelve hands of data/fonts, 27 letters each,
# drawn by mirovel-specimen (the saver's own font loader and rasteriser).
#   bash tools/specimen/make_specimen.sh [BUILD_DIR] [--px SIZE]
# Needs a configured build folder (default: build) and ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
shift || true
cmake --build "$build" --target mirovel-specimen >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/mirovel-specimen" --fonts data/fonts "$@" "$tmp/specimen.bmp"
# No timestamps in the PNG, so an unchanged picture gives an unchanged file.
convert "$tmp/specimen.bmp" -strip -define png:exclude-chunks=date,time docs/specimen.png
echo "wrote docs/specimen.png"
