#!/usr/bin/env bash
# Builds the Debian package brantle_<version>_amd64.deb in build-package/
# (Release, no tests or benchmarks) and prints its path; install it with
# `apt install ./build-package/brantle_<version>_amd64.deb`.
#
#   scripts/package.sh           builds the package
#   scripts/package.sh --check   builds it, then checks it the way CI does: lintian, installs it on this
#                                machine, runs and validates the installed files, removes it again and
#                                looks for anything left behind (needs root or sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: scripts/package.sh [--check]" >&2; exit 2 ;;
esac

BRANTLE_SETUP_PACKAGE=1 scripts/setup.sh
build=${BRANTLE_PACKAGE_BUILD_DIR:-build-package}

# Debian's build flags, as a package built by Debian's own tools gets them:
# -O2 and all of the hardening (stack protector, fortified sources, read-only
# relocations bound at start); Release adds only NDEBUG.
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
      -DBUILD_TESTING=OFF -DBRANTLE_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
fi
cmake --build "$build"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/brantle_${version}_$(dpkg --print-architecture).deb"
rm -f "$build"/brantle_*.deb  # an older version's package would be installed by a glob too
(cd "$build" && cpack -G DEB >/dev/null)
[[ -f "$deb" ]] || { echo "package: cpack wrote no $deb" >&2; exit 1; }
echo "package: $deb"
dpkg-deb --field "$deb" Depends | sed 's/^/package: depends on /'

if ((check == 0)); then
  echo "package: install it with: apt install ./$deb"
  exit 0
fi

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
fail() { echo "package check: $*" >&2; exit 1; }

echo "package check: lintian"
lintian --fail-on error --info "$deb"

echo "package check: install"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq "./$deb" >/dev/null
mapfile -t installed < <(dpkg-query --listfiles brantle | while read -r path; do [[ -d $path ]] || echo "$path"; done)

echo "package check: the installed programs"
[[ $(command -v brantle-cli) == /usr/bin/brantle-cli ]] || fail "brantle-cli is not /usr/bin/brantle-cli"
expected="brantle-cli ${version%.*}"$'\nReleased under the MIT licence.'
[[ $(brantle-cli --version) == "$expected" ]] || fail "brantle-cli --version does not print '$expected'"
brantle-cli info tests/fixtures/real/hello.exe >/dev/null || fail "brantle-cli info fails on tests/fixtures/real/hello.exe"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 0700 "$scratch/runtime"
XDG_CONFIG_HOME="$scratch" XDG_DATA_HOME="$scratch" XDG_CACHE_HOME="$scratch" XDG_RUNTIME_DIR="$scratch/runtime" \
QT_QPA_PLATFORM=offscreen timeout 60 /usr/bin/brantle --screenshot "$scratch/window.png" \
  tests/fixtures/real/hello.exe || fail "the installed brantle does not start"
[[ -s "$scratch/window.png" ]] || fail "the installed brantle showed no window"

echo "package check: manual pages, desktop entry, metainfo, completion"
for page in brantle brantle-cli; do
  [[ $(man -w "$page") == /usr/share/man/man1/$page.1.gz ]] || fail "man -w $page does not find the installed page"
done
desktop-file-validate /usr/share/applications/brantle.desktop
appstreamcli validate --no-net /usr/share/metainfo/io.github.brantle.brantle.metainfo.xml
# dpkg's trigger refreshes the desktop's MIME cache, so file managers offer Brantle for exe files.
mime_cache=/usr/share/applications/mimeinfo.cache
if [[ -f $mime_cache ]]; then
  grep -q '^application/x-ms-dos-executable=.*brantle\.desktop' "$mime_cache" ||
    fail "$mime_cache does not offer brantle.desktop for exe files"
fi
bash -c 'source /usr/share/bash-completion/bash_completion && source /usr/share/bash-completion/completions/brantle-cli &&
         complete -p brantle-cli' >/dev/null || fail "the bash completion for brantle-cli does not load"

echo "package check: remove"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 purge -y -qq brantle >/dev/null
left=()
for path in "${installed[@]}"; do
  [[ -e $path || -L $path ]] && left+=("$path")
done
((${#left[@]} == 0)) || fail "files left behind after removal: ${left[*]}"
dpkg-query -W brantle >/dev/null 2>&1 && fail "brantle is still known to dpkg"
if [[ -f $mime_cache ]] && grep -q 'brantle\.desktop' "$mime_cache"; then
  fail "$mime_cache still names brantle.desktop"
fi
echo "package check: $deb builds, installs, runs and removes cleanly (${#installed[@]} files)"
