#!/bin/sh
# Times `brantle-cli info FILE` against `readpe -h optional -S -i FILE` on a
# large PE32 image: the benchmark's generated one (50 MB, 20 sections, 40 DLLs
# of 1,000 functions by name) unless a file is given.
#
#   bench/compare_readpe.sh BUILD_DIR [FILE]
#
# BUILD_DIR holds cli/brantle-cli and bench/brantle_bench_image. Uses hyperfine
# when installed, otherwise a loop timed with date.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD_DIR [FILE]" >&2
    exit 2
fi
build=$1
cli=$build/cli/brantle-cli
[ -x "$cli" ] || { echo "$cli not found: build the brantle-cli target first" >&2; exit 1; }
command -v readpe >/dev/null || { echo "readpe not found (Debian package pev)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/brantle-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

if [ $# -eq 2 ]; then
    target=$2
else
    maker=$build/bench/brantle_bench_image
    [ -x "$maker" ] || { echo "$maker not found: build the brantle_bench_image target first" >&2; exit 1; }
    target=$work/large.exe
    "$maker" "$target"
fi

# Both must read the file, or the comparison means nothing.
"$cli" info "$target" >/dev/null
readpe -h optional -S -i "$target" >/dev/null

brantle="$cli info $target"
readpe="readpe -h optional -S -i $target"

if command -v hyperfine >/dev/null; then
    hyperfine --warmup 3 --min-runs 20 --export-csv "$work/times.csv" "$brantle" "$readpe"
    echo
    # command,mean,stddev,median,user,system,min,max (seconds)
    awk -F, 'NR > 1 { printf "%-8s mean %8.2f ms  median %8.2f ms  min %8.2f ms\n", (NR == 2 ? "brantle" : "readpe"), $2 * 1000, $4 * 1000, $7 * 1000 }' "$work/times.csv"
else
    runs=20
    time_runs() {
        start=$(date +%s%N)
        i=0
        while [ $i -lt $runs ]; do
            "$@" >/dev/null
            i=$((i + 1))
        done
        end=$(date +%s%N)
        echo $(((end - start) / runs / 1000))
    }
    time_runs $brantle >/dev/null  # warm the page cache
    b=$(time_runs $brantle)
    r=$(time_runs $readpe)
    printf "brantle  mean %8d us over %d runs\nreadpe   mean %8d us over %d runs\n" "$b" $runs "$r" $runs
fi
