#!/bin/sh
# Times `brantle-cli rebuild FILE` against a durable copy of the same file
# (`cp FILE COPY && sync COPY`) on the benchmark's generated 50 MB image, with
# hyperfine. The copy is timed twice: to a new name, and over an existing
# copy, which like the rebuild frees the old file's blocks.
#
#   bench/compare_rebuild_cp.sh BUILD_DIR [RUNS]
#
# BUILD_DIR holds cli/brantle-cli and bench/brantle_bench_image. The files go
# to a folder under ${TMPDIR:-/tmp}.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD_DIR [RUNS]" >&2
    exit 2
fi
build=$1
runs=${2:-20}
cli=$build/cli/brantle-cli
maker=$build/bench/brantle_bench_image
[ -x "$cli" ] || { echo "$cli not found: build the brantle-cli target first" >&2; exit 1; }
[ -x "$maker" ] || { echo "$maker not found: build the brantle_bench_image target first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine not found" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/brantle-rebuild-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
"$maker" "$work/source.exe"

# Each run starts from a fresh, flushed target, so that no run pays for
# writing back the previous one's file.
hyperfine --warmup 3 --runs "$runs" \
    --prepare "cp '$work/source.exe' '$work/target.exe' && sync" \
    "'$cli' rebuild '$work/target.exe'" \
    --prepare "rm -f '$work/copy.exe' && sync" \
    "cp '$work/source.exe' '$work/copy.exe' && sync '$work/copy.exe'" \
    --prepare "cp '$work/source.exe' '$work/copy.exe' && sync" \
    "cp '$work/source.exe' '$work/copy.exe'  && sync '$work/copy.exe'"
