#!/usr/bin/env bash
# Every test of renstamp: installs what is missing, then builds and tests each preset.
# Each stage says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

stage() {  # stage NAME COMMAND...: runs the command, then says how long it took
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  echo "== $name: $((SECONDS - start)) s"
}

preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$(nproc)"
  ctest --preset "$1"
}

packages() {
  scripts/package.sh
  python3 tests/package_test.py
}

stage "test packages" scripts/install-test-deps.sh
for p in native asan win64 win32; do
  stage "$p" preset "$p"
done
stage packages packages
echo "all tests passed in $SECONDS s"
