#!/usr/bin/env bash
# Measures what grows with the input: peak memory of `brantle-cli scan -r
# --fast` over a folder of many tiny files (into /dev/null, into a file, and
# with one worker into a reader that takes its time), and the whole-file
# pass of `info --json` on a 1 GiB file and on a 5 GiB sparse one against
# `md5sum` of the same file (whole-process wall times, medians of RUNS runs,
# the two alternating), with /usr/bin/time -v for the peaks.
#
#   bench/bounded_passes.sh BUILD_DIR [COUNT [RUNS]]   (100000 files, 5 runs by default)
set -euo pipefail
build=$1
count=${2:-100000}
runs=${3:-5}
cli=$build/cli/brantle-cli
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$cli" ] || { echo "$cli not found: build the brantle-cli target first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found: apt-get install time" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/brantle-bounded-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
# Journal entries of other runs would be looked at for every file.
export XDG_STATE_HOME=$work/state

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"

# Peak resident memory (MiB) and wall time of a command line run by bash.
measure() {
    /usr/bin/time -v -o "$work/time.txt" bash -c "$1"
    /usr/bin/python3 - "$work/time.txt" <<'PY'
import sys
fields = dict(line.strip().rsplit(": ", 1) for line in open(sys.argv[1]) if ": " in line)
clock = fields["Elapsed (wall clock) time (h:mm:ss or m:ss)"].split(":")
seconds = sum(float(part) * 60 ** i for i, part in enumerate(reversed(clock)))
print(f"{seconds:7.2f} s wall, {int(fields['Maximum resident set size (kbytes)']) / 1024:7.1f} MiB peak")
PY
}

# COUNT copies of one small PE32 file, 1,000 to a folder.
/usr/bin/python3 - "$here" "$work/files" "$count" <<'PY'
import os, sys
sys.path.insert(0, sys.argv[1])
import make_hostile_images as images
folder, count = sys.argv[2], int(sys.argv[3])
section = images.Section()
section.put(images.SECTION_RVA, b"\xc3")
image = images.image(section, {})
for i in range(count):
    sub = os.path.join(folder, f"d{i // 1000:04}")
    if i % 1000 == 0:
        os.makedirs(sub)
    with open(os.path.join(sub, f"f{i % 1000:03}.exe"), "wb") as out:
        out.write(image)
PY
echo "scan -r --fast of $count files of $(stat -c %s "$work/files/d0000/f000.exe") bytes:"
printf '  into /dev/null:                   '
measure "'$cli' scan -r --fast '$work/files' >/dev/null"
printf '  into a file:                      '
measure "'$cli' scan -r --fast '$work/files' >'$work/scan.jsonl'"
lines=$(wc -l <"$work/scan.jsonl")
[ "$lines" -eq "$count" ] || { echo "scan printed $lines lines for $count files" >&2; exit 1; }
echo "  ($(($(stat -c %s "$work/scan.jsonl") / 1000000)) MB of lines)"
printf '  -j 1 into a reader of 64 KiB / 2 ms: '
measure "'$cli' scan -r --fast -j 1 '$work/files' | /usr/bin/python3 -c '
import sys, time
while sys.stdin.buffer.read(65536):
    time.sleep(0.002)'"
rm -rf "$work/files" "$work/scan.jsonl"

# A 1 GiB PE32 file: one section of random bytes over all of it, in the page
# cache for every run; and a 5 GiB file that is a small program and a hole.
/usr/bin/python3 - "$here" "$work/one.exe" <<'PY'
import os, struct, sys
sys.path.insert(0, sys.argv[1])
import make_hostile_images as images
size = 1 << 30
section = images.Section()
section.put(images.SECTION_RVA, b"\xc3")
headers = bytearray(images.image(section, {})[:images.RAW_OFFSET])
raw = size - images.RAW_OFFSET
table = 0x98 + 0xE0
struct.pack_into("<IIII", headers, table + 8, images.align(raw, 0x1000), images.SECTION_RVA, raw, images.RAW_OFFSET)
struct.pack_into("<I", headers, 0x98 + 56, images.SECTION_RVA + images.align(raw, 0x1000))
block = os.urandom(1 << 24)
with open(sys.argv[2], "wb") as out:
    out.write(headers)
    left = raw
    while left:
        out.write(block[:min(left, len(block))])
        left -= min(left, len(block))
PY
cp "$here/../tests/fixtures/real/hello.exe" "$work/sparse.exe"
truncate -s 5G "$work/sparse.exe"
cat "$work/one.exe" >/dev/null

# Medians of runs alternating the two commands.
compare() {
    local file=$1
    local fast=0
    "$cli" info --help | grep -q -- --fast && fast=1  # a build from before --fast has not got it
    /usr/bin/python3 - "$cli" "$file" "$runs" "$fast" <<'PY'
import statistics, subprocess, sys, time
cli, file, runs, fast = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
commands = {"info --json": [cli, "info", "--json", file]}
if fast:
    commands["info --json --fast"] = [cli, "info", "--json", "--fast", file]
commands["md5sum"] = ["md5sum", file]
times = {name: [] for name in commands}
for _ in range(runs):
    for name, command in commands.items():
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
        times[name].append(time.perf_counter() - start)
md5 = statistics.median(times["md5sum"])
for name, seconds in times.items():
    median = statistics.median(seconds)
    print(f"  {name:<20} {median:6.2f} s median ({min(seconds):.2f}-{max(seconds):.2f}), {median / md5:.2f}x md5sum")
PY
}
echo "1 GiB file, $runs runs each:"
compare "$work/one.exe"
printf '  info --json peak:   '
measure "'$cli' info --json '$work/one.exe' >/dev/null"
echo "5 GiB sparse file, $runs runs each:"
compare "$work/sparse.exe"
