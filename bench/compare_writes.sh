#!/bin/sh
# Times brantle-cli's two kinds of journaled write on the benchmark's generated
# 50 MB PE32 image, each side by side with what it is measured against in one
# hyperfine run, and prints the ratios.
#
# 1. `brantle-cli set FILE Subsystem=0002 -q` (a --prepare sets 0003 back,
#    outside the timing, so every timed run changes two bytes) beside
#    `brantle-cli info FILE`, brantle_two_fsyncs (start, two 2-byte writes
#    each flushed with fsync, one line out) and brantle_bare_program (start,
#    one line out), without a shell (-N). The two fsyncs cost the difference
#    of the last two, and the goal is
#        set <= 2 x info + (two_fsyncs - bare_program).
#    Both on the default image (40 DLLs x 1,000 functions, whose 40,000
#    import names make info slow) and on a realistically shaped one of the
#    same size (12 DLLs x 40 functions), where info costs little more than
#    starting. The --prepare also empties the journal first, so that each
#    timed set finds one entry there (the prepare's own): a set reads the
#    journal's folder and looks at every file in it, so it slows down as the
#    journal grows, and without this the later commands of the run would pay
#    for the earlier ones' entries.
# 2. `brantle-cli rebuild FILE -q` (a --prepare copies the fresh image in place
#    and empties the journal, then syncs, outside the timing) beside a durable
#    copy to a new name, `cp FILE NEW && sync NEW`, and the same copy over an
#    existing file, which like the rebuild's truncation frees the old blocks.
#    The goal is rebuild <= 2.2 x the copy to a new name.
#
#   bench/compare_writes.sh BUILD_DIR [SET_RUNS [REBUILD_RUNS]]
#
# BUILD_DIR holds cli/brantle-cli, bench/brantle_bench_image,
# bench/brantle_bare_program and bench/brantle_two_fsyncs. Every file, the
# journal ($XDG_STATE_HOME) included, goes to one folder under
# ${TMPDIR:-/tmp}, so that all of them are on the same disk; its path must
# not hold spaces or quotes.
set -eu

if [ $# -lt 1 ] || [ $# -gt 3 ]; then
    echo "usage: $0 BUILD_DIR [SET_RUNS [REBUILD_RUNS]]" >&2
    exit 2
fi
build=$1
set_runs=${2:-200}
rebuild_runs=${3:-20}
cli=$build/cli/brantle-cli
maker=$build/bench/brantle_bench_image
bare=$build/bench/brantle_bare_program
fsyncs=$build/bench/brantle_two_fsyncs
for program in "$cli" "$maker" "$bare" "$fsyncs"; do
    [ -x "$program" ] || { echo "$program not found: build the ${program##*/} target first" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine not found" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/brantle-writes-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
XDG_STATE_HOME=$work/state
export XDG_STATE_HOME
journal=$XDG_STATE_HOME/brantle/journal
mkdir -p "$work/floor"
"$maker" "$work/source.exe"
cp "$work/source.exe" "$work/set.exe"
"$maker" --dlls 12 --functions 40 "$work/realistic.exe"
sync

# The set must change the file, or it would time nothing but the load.
for file in "$work/set.exe" "$work/realistic.exe"; do
    "$cli" set "$file" Subsystem=0003 -q
    "$cli" set "$file" Subsystem=0002 -q
    "$cli" info "$file" | grep -q '^Subsystem *: 0002$' || { echo "set did not change Subsystem" >&2; exit 1; }
done

echo "load average before the set run: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine -N --warmup 5 --runs "$set_runs" --output=null --export-csv "$work/set.csv" \
    -n set --prepare "sh -c \"rm -rf '$journal' && '$cli' set '$work/set.exe' Subsystem=0003 -q\"" \
    "'$cli' set '$work/set.exe' Subsystem=0002 -q" \
    -n info --prepare true "'$cli' info '$work/set.exe'" \
    -n set_realistic --prepare "sh -c \"rm -rf '$journal' && '$cli' set '$work/realistic.exe' Subsystem=0003 -q\"" \
    "'$cli' set '$work/realistic.exe' Subsystem=0002 -q" \
    -n info_realistic --prepare true "'$cli' info '$work/realistic.exe'" \
    -n two_fsyncs --prepare true "'$fsyncs' '$work/floor'" \
    -n bare_program --prepare true "'$bare'"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Each run starts from a fresh, flushed target and an empty journal, so that
# no run pays for writing back or dropping the previous one's files.
echo
echo "load average before the rebuild run: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --warmup 3 --runs "$rebuild_runs" --export-csv "$work/rebuild.csv" \
    -n rebuild --prepare "cp '$work/source.exe' '$work/target.exe' && rm -rf '$journal' && sync" \
    "'$cli' rebuild '$work/target.exe' -q" \
    -n copy_to_new_name --prepare "rm -f '$work/copy.exe' && sync" \
    "cp '$work/source.exe' '$work/copy.exe' && sync '$work/copy.exe'" \
    -n copy_over_existing --prepare "cp '$work/source.exe' '$work/copy.exe' && sync" \
    "cp '$work/source.exe' '$work/copy.exe'  && sync '$work/copy.exe'"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Columns: command,mean,stddev,median,user,system,min,max (seconds).
echo
awk -F, 'FNR > 1 { mean[$1] = $2 * 1000; med[$1] = $4 * 1000; min[$1] = $7 * 1000; cpu[$1] = ($5 + $6) * 1000
                   printf "%-20s mean %8.2f ms  median %8.2f ms  min %8.2f ms  user+sys %7.2f ms\n",
                          $1, mean[$1], med[$1], min[$1], cpu[$1] }
    END {
        printf "\ntwo fsyncs (two_fsyncs - bare_program): mean %.2f ms, median %.2f ms\n",
               mean["two_fsyncs"] - mean["bare_program"], med["two_fsyncs"] - med["bare_program"]
        for (i = 0; i < 2; ++i) {
            suffix = i ? "_realistic" : ""
            set = "set" suffix; info = "info" suffix
            printf "%s - %s: mean %.2f ms, median %.2f ms\n", set, info, mean[set] - mean[info], med[set] - med[info]
            floor_mean = 2 * mean[info] + mean["two_fsyncs"] - mean["bare_program"]
            floor_med = 2 * med[info] + med["two_fsyncs"] - med["bare_program"]
            printf "%s / (2 x %s + two fsyncs): mean %.2f, median %.2f (goal: at most 1)\n",
                   set, info, mean[set] / floor_mean, med[set] / floor_med
        }
        printf "rebuild / copy to a new name: mean %.2f, median %.2f, min %.2f (goal: at most 2.2)\n",
               mean["rebuild"] / mean["copy_to_new_name"], med["rebuild"] / med["copy_to_new_name"],
               min["rebuild"] / min["copy_to_new_name"]
        printf "rebuild / copy over an existing file: mean %.2f, median %.2f, min %.2f\n",
               mean["rebuild"] / mean["copy_over_existing"], med["rebuild"] / med["copy_over_existing"],
               min["rebuild"] / min["copy_over_existing"]
    }' "$work/set.csv" "$work/rebuild.csv"
