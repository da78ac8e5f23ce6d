#!/bin/sh
# Runs the compiler-built programs under wine, rebuilds them (with and without
# the virtual-size correction) and runs them again: they must print the same.
# Exits 77 (skipped) where wine cannot run 32-bit programs.
#   rebuilt_programs_run.sh BRANTLE_CLI FIXTURE_DIR
set -eu
cli=$1
fixtures=$2
command -v wine >/dev/null 2>&1 || { echo "wine is not installed: skipped"; exit 77; }

WINE_RUN=wine WINE_SERVER=wineserver
. "$(dirname "$0")/wine_common.sh"
make_wine_work brantle-wine
export WINEARCH=win32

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
compare_runs "hello.exe byordinal.exe" "rebuilt fixed"
