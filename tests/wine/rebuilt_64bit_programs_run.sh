#!/bin/sh
# Runs the 64-bit compiler-built programs under wine64, then again after a
# rebuild, a rebuild that keeps trailing data, and a one-field save: they must
# print the same. Exits 77 (skipped) without wine64.
#   rebuilt_64bit_programs_run.sh BRANTLE_CLI FIXTURE_DIR
set -eu
cli=$1
fixtures=$2
wine64=/usr/lib/wine/wine64
[ -x "$wine64" ] || { echo "wine64 is not installed ($wine64): skipped"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/brantle-wine64-XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# wine leaves its server running in the prefix: stop it before the prefix
# goes, and keep the script's own status whatever the removal says.
cleanup() {
    for server in /usr/lib/wine/wineserver64 wineserver; do
        if command -v "$server" >/dev/null 2>&1; then
            "$server" -k 2>/dev/null || true
            "$server" -w 2>/dev/null || true
            break
        fi
    done
    rm -rf "$work" 2>/dev/null || true
}
trap 'status_=$?; cleanup; exit $status_' EXIT
trap 'exit 130' INT TERM
# A fresh prefix starts quietly without a display.
export DISPLAY=

run() {  # folder program
    (cd "$1" && timeout 300 "$wine64" "$2" 2>/dev/null | tr -d '\r')
}

variants="rebuilt overlay saved"
mkdir "$work/original"
for variant in $variants; do mkdir "$work/$variant"; done
for f in hello64.exe byordinal64.exe tinylib64.dll; do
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
status=0
for program in hello64.exe byordinal64.exe; do
    expected=$(run "$work/original" "$program")
    for variant in $variants; do
        actual=$(run "$work/$variant" "$program" || echo "(failed to run)")
        if [ "$actual" = "$expected" ]; then
            echo "$variant $program prints what the original prints: $expected"
        else
            echo "$variant $program prints '$actual', the original '$expected'"
            status=1
        fi
    done
done
exit $status
