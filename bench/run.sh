#!/usr/bin/env bash
# Measures renstamp against the floor a process can reach, /bin/true, and the shell recipe
# people type today, side by side in one run; writes bench/RESULTS.md.
#   bench/run.sh [runs]   (default 300 runs a command; needs hyperfine and valgrind)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-300}
for tool in hyperfine valgrind gcc; do
  command -v "$tool" >/dev/null || { echo "bench: $tool: not installed (apt-get install $tool)"; exit 1; }
done

cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" >/dev/null
out=build/bench
mkdir -p "$out"
gcc -O2 -static bench/floor.c -o "$out/floor"
renstamp=$PWD/build/native/renstamp
dynamic=$PWD/build/native/renstamp-dynamic  # the same sources linked dynamically
floor=$PWD/$out/floor

work=$PWD/$out/work
rm -rf "$work" && mkdir -p "$work/empty" "$work/full"
# A directory of 100,000 entries, to show the cost does not grow with it.
python3 -c 'import os, sys
for i in range(100000): open(os.path.join(sys.argv[1], "entry%06d" % i), "w").close()' "$work/full"

# Each run renames a fresh f.txt; the stamped name of the run before is removed first.
prepare="sh -c 'rm -f f_*.txt; : > f.txt'"
recipe='mv -n f.txt "f_$(date +%m%d%H%M).txt"'

cd "$work/empty"
hyperfine -N --warmup 20 --runs "$runs" --prepare "$prepare" --export-json ../wall.json \
  -n renstamp "$renstamp f.txt" \
  -n floor "$floor f.txt" \
  -n "renstamp, dynamic" "$dynamic f.txt" \
  -n /bin/true "/bin/true f.txt" \
  -n "sh recipe" "sh -c '$recipe'" >/dev/null
# Both directories in one hyperfine call, twice in swapped order, the runs pooled:
# drift of the machine between the two then falls on both alike.
label() { [ "$1" = full ] && echo "100,000 entries" || echo "empty directory"; }
prepare_in() { echo "sh -c 'rm -f $1/f_*.txt; : > $1/f.txt'"; }
for order in "empty full" "full empty"; do
  set -- $order
  hyperfine -N --warmup 20 --runs "$runs" --export-json "../dirsize-$1-first.json" \
    --prepare "$(prepare_in "$work/$1")" -n "renstamp, $(label "$1")" "$renstamp $work/$1/f.txt" \
    --prepare "$(prepare_in "$work/$2")" -n "renstamp, $(label "$2")" "$renstamp $work/$2/f.txt" \
    >/dev/null
done

# Instructions of the whole process (every child for the recipe), counted by callgrind.
instructions() {
  (cd "$1" && rm -f f_*.txt && : > f.txt &&
   valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null "${@:2}" 2>&1 |
   awk '/Collected :/ { sum += $NF } END { print sum }')
}
{
  echo "renstamp $(instructions "$work/empty" "$renstamp" f.txt)"
  echo "floor $(instructions "$work/empty" "$floor" f.txt)"
  echo "renstamp, dynamic $(instructions "$work/empty" "$dynamic" f.txt)"
  echo "/bin/true $(instructions "$work/empty" /bin/true f.txt)"
  echo "sh recipe $(instructions "$work/empty" sh -c "$recipe")"
  echo "renstamp, 100,000 entries $(instructions "$work/full" "$renstamp" f.txt)"
} > "$work/instructions.txt"

cd "$root"
python3 bench/report.py "$work" > bench/RESULTS.md
rm -rf "$work/full"
cat bench/RESULTS.md
