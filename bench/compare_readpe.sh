#!/bin/sh
# Times `brantle-cli info FILE` against `readpe -h optional -S -i FILE` on
# large PE32 images, with a C++ program that only prints one line
# (bench/BareProgram.cpp) beside them, all side by side in one run, and prints
# brantle-cli's ratio to each. Without FILE it generates two 50 MB images with
# 20 sections each: the extreme one (40 DLLs of 1,000 functions by name,
# 40,000 imports, the shape the earlier figures were measured on) and a
# realistically shaped one (12 DLLs of 40 functions, 480 imports, about what a
# large real program has). With FILE it times that file alone.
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

# Pairs of a label and a file, one a line.
if [ $# -eq 2 ]; then
    printf 'file %s\n' "$2" >"$work/targets"
else
    maker=$build/bench/brantle_bench_image
    [ -x "$maker" ] || { echo "$maker not found: build the brantle_bench_image target first" >&2; exit 1; }
    "$maker" "$work/extreme.exe"
    "$maker" --dlls 12 --functions 40 "$work/realistic.exe"
    printf 'extreme %s\nrealistic %s\n' "$work/extreme.exe" "$work/realistic.exe" >"$work/targets"
fi

# Both must read each file, or the comparison means nothing.
while read -r label target; do
    "$cli" info "$target" >/dev/null
    readpe -h optional -S -i "$target" >/dev/null
done <"$work/targets"

if command -v hyperfine >/dev/null; then
    set --
    while read -r label target; do
        set -- "$@" -n "brantle-$label" "$cli info $target" -n "readpe-$label" "readpe -h optional -S -i $target"
    done <"$work/targets"
    hyperfine -N --warmup 5 --min-runs 100 --output=null --export-csv "$work/times.csv" "$@" -n bare "$bare"
    echo
    # command,mean,stddev,median,user,system,min,max (seconds); the bare program is the last row.
    awk -F, 'NR > 1 { name[NR] = $1; mean[NR] = $2 * 1000; med[NR] = $4 * 1000; min[NR] = $7 * 1000
                       printf "%-18s mean %8.2f ms  median %8.2f ms  min %8.2f ms  user+sys %8.2f ms\n", name[NR],
                              mean[NR], med[NR], min[NR], ($5 + $6) * 1000; last = NR }
             END { for (i = 2; i < last; i += 2) {
                       file = substr(name[i], 9)
                       printf "%s: brantle / bare:   mean %.2f  median %.2f  min %.2f\n", file, mean[i] / mean[last],
                              med[i] / med[last], min[i] / min[last]
                       printf "%s: brantle / readpe: mean %.2f  median %.2f  min %.2f\n", file,
                              mean[i] / mean[i + 1], med[i] / med[i + 1], min[i] / min[i + 1]
                   } }' "$work/times.csv"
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
    while read -r label target; do
        time_runs "$cli" info "$target" >/dev/null  # warm the page cache
        b=$(time_runs "$cli" info "$target")
        r=$(time_runs readpe -h optional -S -i "$target")
        printf "brantle-%s  mean %8d us over %d runs\nreadpe-%s   mean %8d us over %d runs\n" \
            "$label" "$b" $runs "$label" "$r" $runs
    done <"$work/targets"
    p=$(time_runs "$bare")
    printf "bare     mean %8d us over %d runs\n" "$p" $runs
fi
