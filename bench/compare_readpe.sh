#!/bin/sh
# Times `brantle-cli info FILE` against `readpe -h optional -S -i FILE` on a
# large PE32 image: the benchmark's generated one (50 MB, 20 sections, 40 DLLs
# of 1,000 functions by name) unless a file is given. A C++ program that only
# prints one line (bench/BareProgram.cpp) is timed beside them, side by side
# in one run, and the script prints brantle-cli's ratio to each.
#
#   bench/compare_readpe.sh BUILD_DIR [FILE]
#
# BUILD_DIR holds cli/brantle-cli, bench/brantle_bare_program and
# bench/brantle_bench_image. Uses hyperfine when installed (without a shell
# in between, -N, since the commands take a few milliseconds), otherwise a
# loop timed with date.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD_DIR [FILE]" >&2
    exit 2
fi
build=$1
cli=$build/cli/brantle-cli
bare=$build/bench/brantle_bare_program
[ -x "$cli" ] || { echo "$cli not found: build the brantle-cli target first" >&2; exit 1; }
[ -x "$bare" ] || { echo "$bare not found: build the brantle_bare_program target first" >&2; exit 1; }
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
    hyperfine -N --warmup 5 --min-runs 40 --output=null --export-csv "$work/times.csv" "$brantle" "$readpe" "$bare"
    echo
    # command,mean,stddev,median,user,system,min,max (seconds)
    awk -F, 'NR > 1 { name[NR] = (NR == 2 ? "brantle" : NR == 3 ? "readpe" : "bare"); mean[NR] = $2 * 1000
                       med[NR] = $4 * 1000; min[NR] = $7 * 1000
                       printf "%-8s mean %8.2f ms  median %8.2f ms  min %8.2f ms  user+sys %8.2f ms\n", name[NR],
                              mean[NR], med[NR], min[NR], ($5 + $6) * 1000 }
             END { printf "brantle / bare:   mean %.2f  median %.2f  min %.2f\n", mean[2] / mean[4], med[2] / med[4],
                          min[2] / min[4]
                   printf "brantle / readpe: mean %.2f  median %.2f  min %.2f\n", mean[2] / mean[3], med[2] / med[3],
                          min[2] / min[3] }' "$work/times.csv"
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
    p=$(time_runs "$bare")
    printf "brantle  mean %8d us over %d runs\nreadpe   mean %8d us over %d runs\nbare     mean %8d us over %d runs\n" \
        "$b" $runs "$r" $runs "$p" $runs
fi
