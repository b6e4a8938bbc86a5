#!/usr/bin/env bash
# Every test of renstamp: installs what is missing, then builds and tests each preset.
# Each stage says how long it took, a failed one too. The closing line counts the tests
# that were skipped (a stage this machine cannot run, a case that does not apply), each
# place and reason on a line above it; every stage's output and ctest's JUnit files are
# kept in build/test-logs for that.
#
# The 32-bit exe runs on Wine's 32-bit loader; where this kernel refuses 32-bit code, on
# the same loader under the emulator qemu-i386, which scripts/install-test-deps.sh
# unpacks for it (tests/win32_route.py decides, and its line in the win32 stage says
# which). RENSTAMP_WIN32_ROUTE=emulator forces the emulator on any machine, =native the
# loader alone.
set -euo pipefail
cd "$(dirname "$0")/.."

running="" since=0
logs=$PWD/build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
export PYTHONUNBUFFERED=1  # the stages' output goes through tee into their logs
# A failing command ends the script (set -e), as does the stop of a run that took too
# long: either way the stage under way says how long it ran.
trap 'status=$?; [ -z "$running" ] || echo "== $running: failed after $((SECONDS - since)) s"; exit "$status"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

stage() {  # stage NAME COMMAND...: runs the command, then says how long it took
  running=$1 since=$SECONDS
  shift
  echo "== $running"
  "$@" 2>&1 | tee "$logs/$running.log"
  echo "== $running: $((SECONDS - since)) s"
  running=""
}

preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$(nproc)"
  ctest --preset "$1" --output-junit "$logs/$1.xml"
}

# No preset is built or tested twice. The README test runs the README's commands in a
# fresh copy of the tree, as a newcomer's clone (its builds are of the shipped programs
# alone); docs/DEVELOPING.md's it runs here, on the build trees above, and takes the
# native stage's record (build/test-logs/native.xml) for the whole native suite rather
# than running it again.
packages() {
  scripts/package.sh
  python3 tests/package_test.py
  python3 tests/readme_test.py
}

stage "test packages" scripts/install-test-deps.sh
for p in native asan win64 win32; do
  stage "$p" preset "$p"
done
# The hooks in Thunar, Nemo, Caja and PCManFM, driven under Xvfb on the native build;
# in Dolphin too where it is installed (RENSTAMP_TEST_DOLPHIN=1 installs it).
stage "file managers" python3 tests/file_manager_test.py --build build/native
stage packages packages
skips=$(python3 scripts/skips.py "$logs")
skipped=$(tail -n 1 <<<"$skips")
if [ "$skipped" = 0 ]; then
  echo "all tests passed in $SECONDS s; none skipped"
else
  head -n -1 <<<"$skips"
  echo "all tests passed in $SECONDS s; $skipped skipped, each reason above"
fi
