#!/usr/bin/env bash
# Times `brantle-cli info --json` and `info --all` on the files
# bench/make_hostile_images.py writes (small files shaped so that a reader
# copying one long string into every entry would produce gigabytes, and a
# table of 65,535 section headers), with
# each run's wall and CPU time (user + system), peak memory and output size
# from /usr/bin/time -v.
#
#   bench/hostile_outputs.sh BUILD_DIR
set -euo pipefail
build=$1
cli=$build/cli/brantle-cli
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$cli" ] || { echo "$cli not found: build the brantle-cli target first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found: apt-get install time" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/brantle-hostile-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
/usr/bin/python3 "$here/make_hostile_images.py" "$work"
export XDG_STATE_HOME=$work/state

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-30s %-8s %6s %6s %9s %10s %8s\n' file option wall CPU "peak MiB" "output MB" "file KB"
for file in "$work"/*.exe; do
    for option in --json --all; do
        /usr/bin/time -v -o "$work/time.txt" "$cli" info "$option" "$file" >"$work/out.txt"
        /usr/bin/python3 - "$work/time.txt" "$work/out.txt" "$file" "$option" <<'PY'
import os, sys
times, out, file, option = sys.argv[1:]
fields = dict(line.strip().rsplit(": ", 1) for line in open(times) if ": " in line)
clock = fields["Elapsed (wall clock) time (h:mm:ss or m:ss)"].split(":")
seconds = sum(float(part) * 60 ** i for i, part in enumerate(reversed(clock)))
cpu = float(fields["User time (seconds)"]) + float(fields["System time (seconds)"])
peak = int(fields["Maximum resident set size (kbytes)"]) / 1024
print(f"{os.path.basename(file):<30} {option:<8} {seconds:6.2f} {cpu:6.2f} {peak:9.1f} "
      f"{os.path.getsize(out) / 1e6:10.1f} {os.path.getsize(file) / 1024:8.0f}")
PY
    done
done
