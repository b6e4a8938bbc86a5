#!/usr/bin/env bash
# scripts/package.sh [all|deb|zip] [DIR]: builds the packages into DIR/packages (DIR is
# build unless given): renstamp_<version>_<arch>.deb, the Linux binary with its man
# page, copyright file, changelog and bash completion; renstamp-<version>-windows.zip,
# the 32-bit and 64-bit exes, each with its Send To companion renstamp-sendto.exe beside
# it. "all", the default, makes both. Prints the full path of each package it made, one a
# line, and nothing else on standard output.
#
# Each package is built from a build tree of its own under DIR (package-deb,
# package-win32, package-win64) holding the shipped programs and nothing else: no unit
# tests, so no GoogleTest, and the .deb alone needs no Windows cross compiler.
#
# The packages are reproducible: every date in them (file times in both archives, the man
# page's date) is SOURCE_DATE_EPOCH, which defaults to the time of the last commit, and
# entries are in name order, owned by root, with fixed permissions. The same tree and
# tools make the same bytes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-all}
dir=${2:-$top/build}
case $what in
  all | deb | zip) ;;
  *) echo "usage: scripts/package.sh [all|deb|zip] [DIR]" >&2; exit 2 ;;
esac
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
cd "$top"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if git rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  else  # an unpacked source tarball: the date of the last changelog entry
    SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*>  //p' packaging/debian/changelog | head -n 1)" +%s)
  fi
fi
export SOURCE_DATE_EPOCH
version=$(sed -n 's/^project(renstamp VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)

configure() {  # configure TREE [TARGET...] [-- CMAKE OPTIONS...]: a Release tree without tests
  local tree=$1 targets=()
  shift
  while (($#)) && [ "$1" != -- ]; do targets+=("$1"); shift; done
  (($#)) && shift
  cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
  cmake --build "$tree" --target "${targets[@]:-renstamp}" -j "$(nproc)" >/dev/null
}

# Files and directories of a staged tree as the package gives them: directories and
# programs (in bin/ and libexec/, the Nautilus scripts, *.exe) 0755, everything else
# 0644, every time SOURCE_DATE_EPOCH. The KIO service menu, which `cmake --install` makes
# executable for an install that root does not own, is 0644 here as in any Debian
# package (lintian: executable-not-elf-or-script): dpkg's files are root's, which KIO
# takes as they are.
settle() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  find "$1" -type f \( -path '*/bin/*' -o -path '*/libexec/*' -o -path '*/renstamp/nautilus/*' \
    -o -name '*.exe' \) -exec chmod 0755 {} +
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

make_deb() {
  local tree=$dir/package-deb
  # Staged where dpkg-shlibdeps looks for a package's files, as debhelper stages them.
  local stage=$tree/debian/renstamp
  configure "$tree"
  if [ ! -f "$tree/deb-control" ]; then
    echo "scripts/package.sh: the Debian package is made on a system with dpkg" >&2
    exit 1
  fi
  rm -rf "$tree/debian"
  DESTDIR=$stage cmake --install "$tree" --prefix /usr --strip >/dev/null
  mkdir "$stage/DEBIAN"
  # Depends from the libraries the binary needs, each at the least version that has every
  # symbol it uses (dpkg-shlibdeps, which wants a debian/control beside the stage);
  # Installed-Size as dpkg-gencontrol counts it: each file in whole KiB, each directory 1.
  : >"$tree/debian/control"
  local depends size
  depends=$(cd "$tree" && dpkg-shlibdeps -O debian/renstamp/usr/bin/renstamp |
            sed -n 's/^shlibs:Depends=//p')
  if [ -z "$depends" ]; then
    echo "scripts/package.sh: dpkg-shlibdeps found no library that renstamp needs" >&2
    exit 1
  fi
  size=$(cd "$stage" && find usr -printf '%y %s\n' |
         awk '{ n += ($1 == "f") ? int(($2 + 1023) / 1024) : 1 } END { print n }')
  sed -e "/^Maintainer:/a Installed-Size: $size" -e "/^Maintainer:/a Depends: $depends" \
    "$tree/deb-control" >"$stage/DEBIAN/control"
  (cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) \
    >"$stage/DEBIAN/md5sums"
  settle "$stage"
  local arch
  arch=$(sed -n 's/^Architecture: //p' "$stage/DEBIAN/control")
  # One compressor thread: xz splits its output into blocks when it has more.
  dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$stage" \
    "$dir/packages/renstamp_${version}_$arch.deb" >/dev/null
  echo "$dir/packages/renstamp_${version}_$arch.deb"
}

make_zip() {
  local stage=$dir/package-zip
  local top=renstamp-$version-windows
  # Each folder of the zip: renstamp.exe and the Send To companion beside it.
  configure "$dir/package-win32" renstamp renstamp-sendto -- --toolchain "$PWD/cmake/mingw-i686.cmake"
  configure "$dir/package-win64" renstamp renstamp-sendto -- --toolchain "$PWD/cmake/mingw-x86_64.cmake"
  rm -rf "$stage"
  for bits in 32 64; do
    cmake --install "$dir/package-win$bits" --prefix "$stage/$top" --strip >/dev/null
  done
  settle "$stage"
  # Python's zipfile, as unzip would list them: entries in name order, each dated
  # SOURCE_DATE_EPOCH (UTC) and marked as made on Unix with its permissions.
  python3 - "$stage" "$dir/packages/$top.zip" <<'EOF'
import os, sys, time, zipfile
stage, out = sys.argv[1:]
when = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
names = sorted(os.path.relpath(os.path.join(d, f), stage)
               for d, _, files in os.walk(stage) for f in files)
with zipfile.ZipFile(out, "w") as z:
    for name in names:
        entry = zipfile.ZipInfo(name, when)
        entry.create_system = 3
        entry.external_attr = (os.stat(os.path.join(stage, name)).st_mode & 0xFFFF) << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(stage, name), "rb") as f:
            z.writestr(entry, f.read(), compresslevel=9)
EOF
  echo "$dir/packages/$top.zip"
}

# Each form replaces only its own package, so deb and zip, made one after the other,
# leave both.
mkdir -p "$dir/packages"
case $what in
  deb) rm -f "$dir/packages"/renstamp_*.deb ;;
  zip) rm -f "$dir/packages"/renstamp-*-windows.zip ;;
  all) rm -f "$dir/packages"/renstamp_*.deb "$dir/packages"/renstamp-*-windows.zip ;;
esac
case $what in
  deb) make_deb ;;
  zip) make_zip ;;
  all) make_deb; make_zip ;;
esac
