#!/usr/bin/env bash
# Sets up the machine, builds Brantle and starts the desktop application on a
# target (the shipped sample by default). Usage: scripts/run.sh [TARGET]
# Without a display the window runs under Xvfb, its picture is saved to
# build/main-window.png, and brantle-cli shows the same target as text.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-tests/fixtures/real/hello.exe}
target=$(realpath -- "$target")
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target brantle brantle-cli
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec build/app/brantle "$target"
fi
echo "run: no display here; showing $target with brantle-cli, and the window under Xvfb."
build/cli/brantle-cli info "$target"
xvfb-run -a -s '-screen 0 1024x768x24' build/app/brantle --screenshot build/main-window.png "$target"
echo "run: the main window's picture is in build/main-window.png"
