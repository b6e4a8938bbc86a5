#!/usr/bin/env bash
# Installs, with apt-get, whatever the tests need and this Debian machine lacks, and
# makes the ja_JP.UTF-8 locale that the Windows tests run under.
set -euo pipefail

packages=(
  cmake make g++ libgtest-dev python3        # native build and unit tests
  musl-tools                                  # the shipped static Linux binary
  gcc-multilib                                # the test clock preload for 32-bit Wine
  clang libclang-rt-dev                       # sanitizers and libFuzzer (asan preset)
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64   # Windows exes
  wine64 locales                              # running the 64-bit exe
  mandoc groff-base man-db                    # checking the man page
  lintian bash-completion                     # checking the .deb and its completion
  bindfs fuse3                                # fault tests on a file system without RENAME_NOREPLACE
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Wine turns non-ASCII file names into question marks without a Japanese UTF-8 locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi
