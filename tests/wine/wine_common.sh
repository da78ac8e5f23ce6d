# Shared by the wine checks (sourced): a work folder holding a fresh wine
# prefix, removed at the end with wine's server stopped, and the comparison
# of each variant's output with the original's.
#   WINE_RUN is the wine program to run with; WINE_SERVER its server.

# Makes $work and $WINEPREFIX; name is the folder's prefix.
make_wine_work() {  # name
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
    export WINEPREFIX="$work/prefix" WINEDEBUG=-all
    # A fresh prefix starts quietly without a display.
    export DISPLAY=
    # wine leaves its server running in the prefix: stop it before the prefix
    # goes, and keep the script's own status whatever the removal says.
    trap 'status_=$?; stop_wine_work; exit $status_' EXIT
    trap 'exit 130' INT TERM
}

stop_wine_work() {
    if command -v "$WINE_SERVER" >/dev/null 2>&1; then
        "$WINE_SERVER" -k 2>/dev/null || true
        "$WINE_SERVER" -w 2>/dev/null || true
    fi
    rm -rf "$work" 2>/dev/null || true
}

run() {  # folder program
    (cd "$1" && timeout 300 "$WINE_RUN" "$2" 2>/dev/null | tr -d '\r')
}

# Runs each program in the original folder and in each variant's, and says
# whether they print the same; exits 1 when any differs.
compare_runs() {  # "programs" "variants"
    status=0
    for program in $1; do
        expected=$(run "$work/original" "$program")
        for variant in $2; do
            actual=$(run "$work/$variant" "$program" || echo "(failed to run)")
            # Under load wine has been seen to start a program that printed
            # nothing once; the files are the same each time, so a second
            # run tells a rebuilt file that does not work from that.
            if [ "$actual" != "$expected" ]; then
                echo "$variant $program printed '$actual' at the first run; running it again"
                actual=$(run "$work/$variant" "$program" || echo "(failed to run)")
            fi
            if [ "$actual" = "$expected" ]; then
                echo "$variant $program prints what the original prints: $expected"
            else
                echo "$variant $program prints '$actual', the original '$expected'"
                status=1
            fi
        done
    done
    exit $status
}
