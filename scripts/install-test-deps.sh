#!/usr/bin/env bash
# Installs, with apt-get, whatever the tests need and this Debian machine lacks, and
# makes the ja_JP.UTF-8 locale that the Windows tests run under. Where the kernel
# refuses 32-bit code, it also unpacks the emulator that the 32-bit exe's tests run under.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo

packages=(
  cmake make g++ libgtest-dev python3        # native build and unit tests
  dpkg-dev devscripts                         # the .deb's Depends; hardening-check
  gcc-multilib                                # the test clock preload for 32-bit Wine
  clang libclang-rt-dev                       # sanitizers and libFuzzer (asan preset)
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64   # Windows exes
  wine64 locales                              # running the Windows exes
  mandoc groff-base man-db                    # checking the man page
  lintian bash-completion                     # checking the .deb and its completion
  bindfs fuse3                                # fault tests on a file system without RENAME_NOREPLACE
  strace                                      # the same, the flag refused at the system call
  desktop-file-utils libnotify-bin dbus python3-dbus python3-gi   # the file managers' hooks
  xvfb xdotool x11-apps python3-pyatspi at-spi2-core              # driving the file managers
  exfat-fuse exfatprogs                       # the interleaving check on exFAT, which has no hard links
  fusefat dosfstools                          # the race test on FAT, which refuses a directory renamed over another
  sshfs openssh-server openssh-client         # the race test on sshfs, to an sshd of the test's own on 127.0.0.1
  rclone                                      # rclone mount of a local folder (no network), a cloud mount's caches
  samba smbnetfs                              # an SMB share: smbnetfs to an smbd of the test's own on 127.0.0.1
  encfs                                       # encfs, which encrypts names and reuses a freed directory's inode number
  mergerfs                                    # mergerfs of one branch
  davfs2 lighttpd lighttpd-mod-webdav         # davfs2 to a lighttpd WebDAV server of the test's own on 127.0.0.1
)
# The file managers the hooks are driven in, without recommends, as tested: theirs are
# disk, volume, thumbnail and polkit services that the tests never use.
file_managers=(thunar nemo caja caja-actions pcmanfm libfm-modules nautilus)
# Dolphin brings about 200 KDE packages (some 200 MB, minutes to install): only with
# RENSTAMP_TEST_DOLPHIN=1, the longer mode of scripts/test.sh.
[ -z "${RENSTAMP_TEST_DOLPHIN:-}" ] || file_managers+=(dolphin)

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

# install_missing [APT-GET OPTION...] -- PACKAGE...: installs the packages not installed yet.
install_missing() {
  local options=() missing=() p
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  for p; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "installing: ${missing[*]}"
  root apt-get update -qq
  root apt-get -o DPkg::Lock::Timeout="$lock_wait" install -y -qq "${options[@]}" "${missing[@]}" >/dev/null
}

# The packages' own services (the ssh server's, above all, which would listen on every
# address) are not started by these installs: the tests start what they use themselves,
# an sshd on 127.0.0.1 among them. A policy-rc.d of this script's own says so to
# invoke-rc.d and deb-systemd-invoke while it installs, unless the machine has one.
policy=/usr/sbin/policy-rc.d
# Each server's package with the services it brings, as "package:service ...".
servers=("openssh-server:ssh" "samba:smbd nmbd samba-ad-dc" "lighttpd:lighttpd")
had=()
for server in "${servers[@]}"; do
  had+=("$(dpkg-query -W -f='${Status}' "${server%%:*}" 2>/dev/null | grep -c "ok installed" || true)")
done
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Written by renstamp'"'"'s scripts/install-test-deps.sh while it installs.\nexit 101\n' |
    $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  trap '$sudo rm -f "$policy"' EXIT
fi
install_missing -- "${packages[@]}"
install_missing --no-install-recommends -- "${file_managers[@]}"
# Where systemd runs, the services of the servers installed here (ssh, samba's smbd and
# nmbd, lighttpd) are also left disabled, so that no later boot starts them.
if [ -d /run/systemd/system ]; then
  for at in "${!servers[@]}"; do
    [ "${had[$at]}" = 0 ] || continue
    for service in ${servers[$at]#*:}; do
      $sudo systemctl disable "$service.service" >/dev/null 2>&1 || true
    done
  done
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

# The Debian archive this machine installs from: the URI and Signed-By keyring (empty:
# apt's trusted keys) of its first enabled entry for the suite in $1, main component,
# signed by Debian's archive keys, in either form of apt source.
debian_archive() {
  python3 - "$1" <<'EOF'
import glob
import re
import sys

suite = sys.argv[1]


def stanzas(text):
    """The fields of each stanza of a deb822 file, names in lower case."""
    fields, name = {}, None
    for line in text.splitlines() + [""]:
        if line.startswith("#"):
            continue
        if not line.strip():
            if fields:
                yield fields
            fields, name = {}, None
        elif line[0] in " \t" and name:
            fields[name] += "\n" + line.strip()
        else:
            name, _, value = line.partition(":")
            name = name.strip().lower()
            fields[name] = value.strip()


def one_line_entries(text):
    """The fields of each deb line of a one-line-style file, named as in deb822."""
    for line in text.splitlines():
        m = re.match(r"\s*deb\s+(?:\[([^\]]*)\]\s*)?(\S+)\s+(\S+)\s+([^#]*)", line)
        if m:
            options = dict(option.partition("=")[::2] for option in (m.group(1) or "").split())
            yield {"types": "deb", "uris": m.group(2), "suites": m.group(3),
                   "components": m.group(4), "signed-by": options.get("signed-by", "")}


entries = []
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        entries += one_line_entries(open(path).read())
    except OSError:
        pass
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    entries += stanzas(open(path).read())
for entry in entries:
    keyring = entry.get("signed-by", "")
    if (entry.get("enabled", "yes").lower() != "no" and "deb" in entry.get("types", "").split()
            and suite in entry.get("suites", "").split() and "main" in entry.get("components", "").split()
            and (not keyring or keyring.startswith("/usr/share/keyrings/debian-archive-"))):
        print(entry["uris"].split()[0], keyring)
        break
EOF
}

# Some kernels refuse 32-bit code ("32-bit emulation disabled"). There the 32-bit loader
# runs under qemu-i386 of qemu-user 10 or later, from Debian's backports (the qemu-user of
# Debian 12 itself takes about a minute a run). Only that one static binary is unpacked
# into /opt/renstamp-test-tools, from the .deb that apt-get fetches and checks against
# the archive's signed lists, through a private configuration: its own sources list,
# lists and cache, which leaves the machine's apt sources and lists as they are; and
# without dpkg, so that no maintainer script runs and no binfmt handler is registered for
# the whole machine. Where it cannot be had, the 32-bit exe's tests say so and do not run it.
install_emulator() {
  local target=$1 codename archive keyring work version
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  read -r archive keyring <<<"$(debian_archive "$codename")" || true
  if [ -z "$archive" ]; then
    echo "install-test-deps.sh: no qemu-i386: no Debian archive for $codename among apt's sources" >&2
    return
  fi
  work=$(mktemp -d)
  chmod 755 "$work"  # apt fetches as its own user, _apt
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/sources.list.d"
  echo "deb [arch=amd64${keyring:+ signed-by=$keyring}] $archive $codename-backports main" >"$work/sources.list"
  local private=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts="$work/sources.list.d"
                 -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o Acquire::Languages=none)
  echo "fetching qemu-user from $archive $codename-backports for its qemu-i386"
  if $sudo apt-get "${private[@]}" update -qq >/dev/null 2>"$work/err" &&
      version=$(apt-cache "${private[@]}" show qemu-user 2>>"$work/err" |
                sed -n 's/^Version: //p' | sort -V | tail -n1) &&
      [ -n "$version" ] &&
      (cd "$work" && $sudo apt-get "${private[@]}" download -qq "qemu-user=$version") 2>>"$work/err"; then
    if dpkg --compare-versions "$version" lt 1:10; then
      echo "install-test-deps.sh: no qemu-i386: qemu-user $version is older than 10, too slow to run the tests" >&2
    else
      $sudo mkdir -p "$(dirname "$target")"
      dpkg-deb --fsys-tarfile "$work"/qemu-user_*.deb | tar -x -O ./usr/bin/qemu-i386 >"$work/qemu-i386"
      $sudo install -m 755 "$work/qemu-i386" "$target.new"
      $sudo mv "$target.new" "$target"
      echo "installed: $("$target" --version | head -n1) as $target"
    fi
  else
    cat "$work/err" >&2
    echo "install-test-deps.sh: no qemu-i386: cannot fetch qemu-user from $archive $codename-backports" >&2
  fi
  $sudo rm -rf "$work"
}

wanted=$(python3 "$here/../tests/win32_route.py" --wanted)
read -r route emulator <<<"$wanted"
if [ "$route" = emulator ] && ! "$emulator" --version >/dev/null 2>&1; then
  install_emulator "$emulator"
fi
