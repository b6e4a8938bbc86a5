#!/usr/bin/env bash
# Every test of renstamp: installs what is missing, then builds and tests each preset.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-test-deps.sh

for preset in native asan win64 win32; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset"
done
echo "== packages"
scripts/package.sh
python3 tests/package_test.py
echo "all tests passed"
