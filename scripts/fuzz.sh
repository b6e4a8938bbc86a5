#!/usr/bin/env bash
# A longer fuzz run than the tests make: scripts/fuzz.sh [seconds per target, default 600].
# New inputs go to build/asan/fuzz-found/<target>; a crash leaves its input in build/asan.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)"
cd build/asan
for target in command_line path_parts new_name help; do
  echo "== $target: $seconds s"
  "./${target}_fuzz" -max_total_time="$seconds" -max_len=600 -print_final_stats=1 \
    "fuzz-found/$target" "../../fuzz/corpus/$target"
done
