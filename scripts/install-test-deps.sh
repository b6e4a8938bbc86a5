#!/usr/bin/env bash
# Installs, with apt-get, whatever the tests need and this Debian machine lacks, and
# makes the ja_JP.UTF-8 locale that the Windows tests run under.
set -euo pipefail
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo

packages=(
  cmake make g++ libgtest-dev python3        # native build and unit tests
  musl-tools                                  # the shipped static Linux binary
  gcc-multilib                                # the test clock preload for 32-bit Wine
  clang libclang-rt-dev                       # sanitizers and libFuzzer (asan preset)
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64   # Windows exes
  wine64 locales                              # running the Windows exes
  mandoc groff-base man-db                    # checking the man page
  lintian bash-completion                     # checking the .deb and its completion
  bindfs fuse3                                # fault tests on a file system without RENAME_NOREPLACE
)

# A fresh machine often runs an apt-get of its own at boot: each step below waits this
# long for its lock before it gives up.
lock_wait=600

# root COMMAND...: runs an apt-get or dpkg command as root. While another apt-get or dpkg
# holds a lock it needs, it tries again (apt-get install waits by itself, update and dpkg
# do not), for lock_wait seconds at most; any failure ends the script with one line.
root() {
  local deadline=$((SECONDS + lock_wait)) err status said=""
  err=$(mktemp)
  while :; do
    status=0
    $sudo env DEBIAN_FRONTEND=noninteractive "$@" 2>"$err" || status=$?
    if [ "$status" = 0 ] || ! grep -qiE "could not get lock|unable to (acquire|lock)|lock was locked" "$err" \
        || ((SECONDS >= deadline)); then
      break
    fi
    [ -n "$said" ] || echo "waiting up to $lock_wait s for another apt-get or dpkg: $(grep -i -m1 lock "$err")"
    said=yes
    sleep 5
  done
  cat "$err" >&2
  if [ "$status" != 0 ]; then
    if grep -qiE "could not get lock|unable to (acquire|lock)|lock was locked" "$err"; then
      echo "install-test-deps.sh: $*: another apt-get or dpkg held the lock for over $lock_wait s; run this again once it has finished" >&2
    else
      echo "install-test-deps.sh: $*: failed with status $status" >&2
    fi
    rm -f "$err"
    exit 1
  fi
  rm -f "$err"
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  root apt-get update -qq
  root apt-get -o DPkg::Lock::Timeout="$lock_wait" install -y -qq "${missing[@]}" >/dev/null
fi

# The 32-bit exe runs on Wine's 32-bit loader, an i386 package: the i386 architecture
# first. Without recommends, as tested: libwine's are 32-bit X, GL and sound libraries
# that the tests never load. It also brings the i386 twins of some amd64 libraries, such
# as libc6, to the same version.
if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "ok installed"; then
  echo "installing: wine32:i386"
  dpkg --print-foreign-architectures | grep -qx i386 || root dpkg --add-architecture i386
  root apt-get update -qq
  root apt-get -o DPkg::Lock::Timeout="$lock_wait" install -y -qq --no-install-recommends \
    wine32:i386 >/dev/null
fi

# Wine turns non-ASCII file names into question marks without a Japanese UTF-8 locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  $sudo sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi
