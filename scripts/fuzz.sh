#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, seeded with
# the corpus kept in fuzz/corpus/. Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
BRANTLE_SETUP_FUZZ=1 scripts/setup.sh
build=${BRANTLE_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRANTLE_BUILD_GUI=OFF -DBUILD_TESTING=OFF -DBRANTLE_BUILD_BENCH=OFF -DBRANTLE_BUILD_FUZZ=ON >/dev/null
targets=${BRANTLE_FUZZ_TARGETS:-Summary Imports Address Report Rebuild Contents Signature Render}
# Only the fuzz targets and what they link.
cmake --build "$build" --target $(printf 'fuzz_%s ' $targets) >/dev/null
status=0
# The rebuild target journals every rebuild: into a folder of its own, not
# the user's journal.
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
export XDG_STATE_HOME="$state"
for target in $targets; do
  binary="$build/fuzz/fuzz_$target"
  [[ -x "$binary" ]] || continue
  seeds="fuzz/corpus/$target"
  # The real compiler-built files seed every target that reads a file.
  extra_seeds=""
  [[ $target == Address ]] || extra_seeds="tests/fixtures/real"
  work=$(mktemp -d)
  # New inputs go to a scratch folder, so the kept corpus stays small.
  echo "fuzz: $target for ${seconds}s"
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
       -artifact_prefix="$work/" -print_final_stats=1 "$work" "$seeds" $extra_seeds 2>"$work/log"; then
    status=1
    echo "fuzz: $target FAILED; artifacts and log in $work"
    tail -n 40 "$work/log"
  else
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$work/log" | sed "s/^/fuzz: $target /"
    rm -rf "$work"
  fi
done
exit $status
