#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test suite.
# Usage: scripts/test.sh [default|asan|clang]   (asan: the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer; clang: built by clang with
# every warning an error)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
scripts/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
