#!/usr/bin/env bash
# Builds the packages into build/packages: renstamp_<version>_<arch>.deb from the native
# build, and renstamp-<version>-windows.zip holding the 32-bit and 64-bit exes.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in native win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
done
rm -rf build/packages && mkdir -p build/packages
cpack --config build/native/CPackConfig.cmake >/dev/null
cpack --config build/win64/CPackWindowsZip.cmake >/dev/null
cp build/native/packages/*.deb build/win64/packages/*.zip build/packages/
ls -l build/packages
