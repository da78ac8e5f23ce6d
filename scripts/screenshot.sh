#!/usr/bin/env bash
# Takes the picture of the main window kept in docs/main-window.png.
#
#   scripts/screenshot.sh [OUTPUT.png]
#
# Builds `brantle` if needed (in $BRANTLE_BUILD_DIR, default ../build-ui next
# to the repository), starts it under a virtual X server on a copy of a real
# PE32 fixture, and saves the main window through the program's hidden
# --screenshot option once the target is shown. Settings and the registry
# store go to a temporary folder. QT_SCALE_FACTOR=2 shows the 200% look.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRANTLE_BUILD_DIR:-$(dirname "$repo")/build-ui}"
output="$(realpath -m "${1:-$repo/docs/main-window.png}")"
screen="${BRANTLE_SCREEN:-1024x768x24}"

if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRANTLE_BUILD_BENCH=OFF
fi
cmake --build "$build" --target brantle

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for folder in config data cache runtime; do
    mkdir -p -m 0700 "$scratch/$folder"
done

target="$scratch/byordinal.exe"
cp "$repo/tests/fixtures/real/byordinal.exe" "$target"

mkdir -p "$(dirname "$output")"
rm -f "$output"
XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
XDG_RUNTIME_DIR="$scratch/runtime" \
    timeout 60 xvfb-run -a -s "-screen 0 $screen" "$build/app/brantle" --screenshot "$output" "$target"

if [[ ! -s "$output" ]]; then
    echo "screenshot.sh: no picture was written to $output" >&2
    exit 1
fi
colours="$(/usr/bin/identify -format '%k' "$output")"
if (( colours < 2 )); then
    echo "screenshot.sh: the picture in $output is blank" >&2
    exit 1
fi
echo "Saved $output ($(/usr/bin/identify -format '%wx%h' "$output"), $colours colours)"
