#!/usr/bin/env bash
# Measures `brantle-cli scan` on a generated folder of PE files of mixed
# sizes (copies of the shipped PE32 and PE32+ programs with 0 bytes to 4 MiB
# of trailing data), against `brantle-cli info --json` run once per file and
# against pefile reading the same files in one Python process, and against
# md5sum then sha256sum over the same files (scan gives both digests, SHA-1,
# the checksum and everything else from its one read of each file).
#
#   bench/scan_bench.sh BUILD_DIR [COUNT]      (COUNT files, 5000 by default)
set -euo pipefail
build=$1
count=${2:-5000}
cli=$build/cli/brantle-cli
fixtures=$(cd "$(dirname "$0")/../tests/fixtures/real" && pwd)
[ -x "$cli" ] || { echo "$cli not found: build the brantle-cli target first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/brantle-scan-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/files"
/usr/bin/python3 - "$fixtures" "$work/files" "$count" <<'PY'
import os, random, sys
fixtures, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
programs = [open(os.path.join(fixtures, n), "rb").read() for n in sorted(os.listdir(fixtures))
            if n.endswith((".exe", ".dll"))]
rng = random.Random(1)
trailing = [0, 0, 4096, 65536, 262144]
for i in range(count):
    extra = 4 << 20 if i % 100 == 0 else rng.choice(trailing)
    with open(os.path.join(folder, f"f{i:05}.exe"), "wb") as out:
        out.write(programs[i % len(programs)])
        out.write(os.urandom(extra) if extra else b"")
PY
size=$(du -sm "$work/files" | cut -f1)
echo "$count files, $size MB"

# The page cache is warm for every run: the figures compare the programs, not the disk.
cat "$work/files"/* >/dev/null
now() { date +%s.%N; }
rate() { /usr/bin/python3 -c "import sys; print(f'{int(sys.argv[1]) / (float(sys.argv[3]) - float(sys.argv[2])):.0f}')" "$@"; }

start=$(now); "$cli" scan "$work/files" >"$work/scan.jsonl"; end=$(now)
echo "brantle-cli scan:                 $(rate "$count" "$start" "$end") files/s"
scan_seconds=$(/usr/bin/python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$start" "$end")
lines=$(wc -l <"$work/scan.jsonl")
[ "$lines" -eq "$count" ] || { echo "scan printed $lines lines for $count files" >&2; exit 1; }

start=$(now); "$cli" scan --fast "$work/files" >/dev/null; end=$(now)
echo "brantle-cli scan --fast:          $(rate "$count" "$start" "$end") files/s"

# The same folder through the coreutils digests, one after the other, as a
# script that wants both would run them.
start=$(now)
(cd "$work/files" && find . -type f -print0 | xargs -0 md5sum >/dev/null && find . -type f -print0 | xargs -0 sha256sum >/dev/null)
end=$(now)
echo "md5sum then sha256sum:            $(rate "$count" "$start" "$end") files/s," \
    "scan takes $(/usr/bin/python3 -c "import sys; print(f'{float(sys.argv[1]) / (float(sys.argv[3]) - float(sys.argv[2])):.2f}')" "$scan_seconds" "$start" "$end")× their time"

sample=$((count < 500 ? count : 500))
start=$(now)
for f in $(ls "$work/files" | head -n "$sample"); do "$cli" info --json "$work/files/$f" >/dev/null; done
end=$(now)
echo "brantle-cli info --json per file: $(rate "$sample" "$start" "$end") files/s (first $sample files)"

start=$(now)
/usr/bin/python3 - "$work/files" "$sample" <<'PY'
import os, sys, pefile
folder, sample = sys.argv[1], int(sys.argv[2])
for name in sorted(os.listdir(folder))[:sample]:
    pe = pefile.PE(os.path.join(folder, name))
    pe.close()
PY
end=$(now)
echo "pefile (one process):             $(rate "$sample" "$start" "$end") files/s (first $sample files)"
