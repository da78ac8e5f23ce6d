#!/usr/bin/env bash
# Builds the program's own code with -Wshadow -Wconversion -Wsign-conversion
# -Wold-style-cast and -Werror: any warning fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset strict
cmake --build --preset strict
