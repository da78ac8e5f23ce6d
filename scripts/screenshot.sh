#!/usr/bin/env bash
# Takes the pictures of the windows kept in docs/: the main window
# (main-window.png, on byordinal.exe), the File structure window's tree with
# the hex view beside it (file-structure.png) and its Layout tab
# (layout.png), both on symbols.exe, whose symbol table after the last
# section and .bss without raw data show in the layout; then the main window
# and the File structure window in a dark palette (main-window-dark.png,
# file-structure-dark.png, on hello64.exe).
#
#   scripts/screenshot.sh [FOLDER]
#
# Builds `brantle` if needed (in $BRANTLE_BUILD_DIR, default ../build-ui next
# to the repository), starts it under a virtual X server on copies of real
# fixtures, and saves the windows through the program's hidden --screenshot
# options once the target is shown. Settings and the registry store go to a
# temporary folder. QT_SCALE_FACTOR=2 shows the 200% look.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRANTLE_BUILD_DIR:-$(dirname "$repo")/build-ui}"
folder="$(realpath -m "${1:-$repo/docs}")"
screen="${BRANTLE_SCREEN:-1400x900x24}"

if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRANTLE_BUILD_BENCH=OFF
fi
cmake --build "$build" --target brantle

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for name in config data cache runtime; do
    mkdir -p -m 0700 "$scratch/$name"
done
mkdir -p "$folder"

# run FIXTURE OPTION PATH [OPTION PATH ...]: the program on a copy of FIXTURE.
run() {
    local fixture=$1
    shift
    cp "$repo/tests/fixtures/real/$fixture" "$scratch/$fixture"
    XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
    XDG_RUNTIME_DIR="$scratch/runtime" \
        timeout 60 xvfb-run -a -s "-screen 0 $screen" "$build/app/brantle" "$@" "$scratch/$fixture"
}

check() {
    local output=$1 colours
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
}

pictures=(main-window file-structure layout main-window-dark file-structure-dark)
for picture in "${pictures[@]}"; do
    rm -f "$folder/$picture.png"
done
run byordinal.exe --screenshot "$folder/main-window.png"
run symbols.exe --screenshot-structure "$folder/file-structure.png" --screenshot-layout "$folder/layout.png"
run hello64.exe --screenshot-dark --screenshot "$folder/main-window-dark.png" \
    --screenshot-structure "$folder/file-structure-dark.png"
for picture in "${pictures[@]}"; do
    check "$folder/$picture.png"
done
