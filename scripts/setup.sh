#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and
# this machine lacks. Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config          # toolchain
  ccache                                    # compiler cache: CI builds the same sources several times
  qt6-base-dev                              # the desktop application (Qt 6 Widgets)
  libgtest-dev libgmock-dev                 # tests
  libbenchmark-dev                          # benchmarks
  libcli11-dev nlohmann-json3-dev           # brantle-cli: arguments and JSON
  libssl-dev                                # OpenSSL's libcrypto: file hashes and signatures
  desktop-file-utils                        # checks the file-manager entry
  python3-pefile                            # an independent PE parser the round-trip tests compare with
  binutils-mingw-w64-i686                   # objdump for PE32, which the round-trip tests read rebuilt files with
  binutils-mingw-w64-x86-64                 # objdump for PE32+, the same for the 64-bit files
  xvfb xauth                                # runs the window without a display
  clang-format                              # the code's one format (scripts/check-format.sh)
  clang                                     # the second compiler's warnings (the clang preset)
  cppcheck                                  # static analysis of the program's code (scripts/cppcheck.sh)
  wine64                                    # runs the 64-bit fixture programs before and after a rebuild
  strace                                    # shows that commands which only read open the file read-only
)
if [[ "${BRANTLE_SETUP_FUZZ:-0}" == 1 ]]; then
  packages+=(libclang-rt-14-dev)            # libFuzzer and the sanitizers' runtime for clang
fi
if [[ "${BRANTLE_SETUP_PACKAGE:-0}" == 1 ]]; then
  packages+=(dpkg-dev file                  # the Debian package: its dependencies and build flags
             lintian                        # checks the package
             appstream man-db bash-completion)  # check the installed metainfo, manual pages and completion
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
