#!/bin/sh
# Runs the compiler-built programs under wine, rebuilds them (with and without
# the virtual-size correction) and runs them again: they must print the same.
# Exits 77 (skipped) where wine cannot run 32-bit programs.
#   rebuilt_programs_run.sh BRANTLE_CLI FIXTURE_DIR
set -eu
cli=$1
fixtures=$2
command -v wine >/dev/null 2>&1 || { echo "wine is not installed: skipped"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/brantle-wine-XXXXXX")
export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all
# wine leaves its server running in the prefix: stop it before the prefix
# goes, and keep the script's own status whatever the removal says.
cleanup() {
    if command -v wineserver >/dev/null 2>&1; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    rm -rf "$work" 2>/dev/null || true
}
trap 'status_=$?; cleanup; exit $status_' EXIT
trap 'exit 130' INT TERM
# A fresh prefix starts quietly without a display.
export DISPLAY=

run() {  # folder program
    (cd "$1" && timeout 300 wine "$2" 2>/dev/null | tr -d '\r')
}

mkdir "$work/original" "$work/rebuilt" "$work/fixed"
for f in hello.exe byordinal.exe tinylib.dll; do
    cp "$fixtures/$f" "$work/original/"
    cp "$fixtures/$f" "$work/rebuilt/"
    cp "$fixtures/$f" "$work/fixed/"
    "$cli" rebuild "$work/rebuilt/$f" >/dev/null
    "$cli" rebuild --fix-vsizes "$work/fixed/$f" >/dev/null
done

if ! before=$(run "$work/original" hello.exe) || [ -z "$before" ]; then
    echo "wine cannot run the original 32-bit program here: skipped"
    exit 77
fi
status=0
for program in hello.exe byordinal.exe; do
    expected=$(run "$work/original" "$program")
    for variant in rebuilt fixed; do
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
