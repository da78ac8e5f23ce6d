#!/bin/sh
# Runs the 64-bit compiler-built programs (one loading its DLL at the first
# call, through the delay import directory) under wine64, then again after a
# rebuild, a rebuild that keeps trailing data, and a one-field save: they must
# print the same. Exits 77 (skipped) without wine64.
#   rebuilt_64bit_programs_run.sh BRANTLE_CLI FIXTURE_DIR
set -eu
cli=$1
fixtures=$2
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || { echo "wine64 is not installed ($wine64): skipped"; exit 77; }

WINE_RUN=$wine64 WINE_SERVER=/usr/lib/wine/wineserver64
. "$(dirname "$0")/wine_common.sh"
make_wine_work brantle-wine64

variants="rebuilt overlay saved"
mkdir "$work/original"
for variant in $variants; do mkdir "$work/$variant"; done
for f in hello64.exe byordinal64.exe delayload64.exe tinylib64.dll; do
    for folder in original $variants; do cp "$fixtures/$f" "$work/$folder/"; done
    "$cli" rebuild "$work/rebuilt/$f" >/dev/null
    # Trailing data after the last section stays at the end of the rebuilt file.
    printf 'trailing data kept by the rebuild' >>"$work/overlay/$f"
    "$cli" rebuild --keep-overlay "$work/overlay/$f" >/dev/null
    tail -c 33 "$work/overlay/$f" | grep -q 'trailing data kept by the rebuild' || {
        echo "the rebuild of $f lost its trailing data"
        exit 1
    }
    "$cli" set "$work/saved/$f" TimeDateStamp=12345678 >/dev/null
done

if ! before=$(run "$work/original" hello64.exe) || [ -z "$before" ]; then
    echo "wine64 cannot run the original 64-bit program here: skipped"
    exit 77
fi
compare_runs "hello64.exe byordinal64.exe delayload64.exe" "$variants"
