#!/usr/bin/env bash
# Measures renstamp against the floor a process can reach (bench/floor.c, built and linked
# as renstamp is), /bin/true and the shell recipe people type today, side by side in one
# run: instructions, wall and CPU time, and the pages each run touches first (minor
# faults); as root with bindfs and rclone, also the fallback rename on file systems that
# refuse RENAME_NOREPLACE beside the single rename. Writes bench/RESULTS.md.
#   bench/run.sh [rounds]   (default 300; needs valgrind, strace, gcc; bindfs and rclone
#                            for the fallback)
# BENCH_MOUNTS names the mounts for the fallback rows, "bindfs rclone" unless set.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${1:-300}
for tool in valgrind strace gcc; do
  command -v "$tool" >/dev/null || { echo "bench: $tool: not installed (apt-get install $tool)"; exit 1; }
done

cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target renstamp >/dev/null

# Everything runs from a directory whose path has the same length on every machine: the
# paths of the program and of the working directory are on the initial stack (valgrind
# also puts PWD there), and their lengths shift the alignment that string functions'
# instruction counts depend on.
work=$(mktemp -d /var/tmp/renstamp-bench.XXXXXX)
mounts=() rclone_pid=""
unmount() {
  local m
  for m in "${mounts[@]}"; do fusermount3 -u "$m" || true; done
  # rclone ends when its mount goes; it is stopped if it has not within 10 s.
  if [ -n "$rclone_pid" ]; then
    for ((i = 0; i < 100; i++)); do kill -0 "$rclone_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$rclone_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap unmount EXIT
# The floor is linked against the same C library, hardened as cmake/PosixExe.cmake
# hardens renstamp; both are measured stripped, as they are installed.
gcc -O2 -fstack-protector-strong -fstack-clash-protection -fcf-protection -D_FORTIFY_SOURCE=3 \
  -fPIE -pie -Wl,-z,relro,-z,now -s bench/floor.c -o "$work/floor"
gcc -O2 bench/rounds.c -o "$work/rounds"
cp build/native/renstamp "$work/"
strip "$work/renstamp"
mkdir "$work/small" "$work/large" "$work/out"
# The names the loader binds at every start (BIND_NOW): each costs a symbol look-up.
nm -D --undefined-only "$work/renstamp" | awk '$1 == "U" { print $2 }' >"$work/out/imports.txt"
nm -D --undefined-only "$work/floor" | awk '$1 == "U" { print $2 }' >"$work/out/floor-imports.txt"
readelf -d "$work/renstamp" | grep -E 'BIND_NOW|FLAGS' >"$work/out/dynamic.txt" || true
# The hardening of the binary measured; its output and, last, its status.
status=0
python3 tests/elf_structure_test.py --stripped "$work/renstamp" >"$work/out/elf-structure.txt" ||
  status=$?
echo "$status" >>"$work/out/elf-structure.txt"
# A bindfs mount and an rclone mount of a local directory (as people mount cloud storage),
# file systems that refuse RENAME_NOREPLACE: renstamp takes its fallback there. They need
# root, /dev/fuse and bindfs or rclone; a row whose mount is not made is left out, and
# why goes to left-out.tsv.
fallbacks=()
wanted=" ${BENCH_MOUNTS-bindfs rclone} "
for fs in bindfs rclone; do
  if [[ $wanted != *" $fs "* ]]; then
    printf '%s\tleft out of this run (BENCH_MOUNTS)\n' "$fs" >>"$work/out/left-out.tsv"
    wanted=${wanted/ $fs / }
  elif [ "$(id -u)" != 0 ] || [ ! -e /dev/fuse ] || ! command -v "$fs" >/dev/null; then
    printf '%s\tthe mount needs root, /dev/fuse and %s\n' "$fs" "$fs" >>"$work/out/left-out.tsv"
    wanted=${wanted/ $fs / }
  fi
done
: >>"$work/out/left-out.tsv"
if [ "$(id -u)" = 0 ] && [ -e /dev/fuse ]; then
  if [[ $wanted == *" bindfs "* ]]; then
    mkdir "$work/bindfs-shown" "$work/bindfs"
    if bindfs "$work/bindfs-shown" "$work/bindfs"; then
      mounts+=("$work/bindfs") && fallbacks+=(bindfs)
    else
      printf 'bindfs\tbindfs could not mount\n' >>"$work/out/left-out.tsv"
    fi
  fi
  if [[ $wanted == *" rclone "* ]]; then
    mkdir "$work/rclone-shown" "$work/rclone"
    : >"$work/rclone.conf"
    rclone mount "$work/rclone-shown" "$work/rclone" --vfs-cache-mode off \
      --config "$work/rclone.conf" --log-file "$work/rclone.log" &
    rclone_pid=$!
    for ((i = 0; i < 200; i++)); do mountpoint -q "$work/rclone" && break; sleep 0.1; done
    if mountpoint -q "$work/rclone"; then
      mounts+=("$work/rclone") && fallbacks+=(rclone)
    else
      printf 'rclone\tthe mount was not up within 20 s\n' >>"$work/out/left-out.tsv"
    fi
  fi
fi
# A directory of 100,000 entries, to show the cost does not grow with it; written out now,
# not while measured, as a rename waits for a directory block under writeback.
python3 -c 'import os, sys
for i in range(100000): open(os.path.join(sys.argv[1], "entry%06d" % i), "w").close()' "$work/large"
sync -f "$work/large"

# Every command runs in the same small environment, so neither instruction counts nor
# times move with the caller's: the start-up of a C library reads the environment.
export TZ=Asia/Tokyo PATH=/usr/bin:/bin
fixed_env=(env -i TZ="$TZ" PATH="$PATH")
recipe='mv -n f.txt "f_$(date +%m%d%H%M).txt"'
commands=(
  "renstamp|small|$work/renstamp f.txt"
  "floor|small|$work/floor f.txt"
  "/bin/true|small|/bin/true f.txt"
  "sh recipe|small|/bin/sh -c $recipe"
  "renstamp, 100,000 entries|large|$work/renstamp f.txt"
  "floor, 100,000 entries|large|$work/floor f.txt"
)
for fs in "${fallbacks[@]}"; do commands+=("renstamp, fallback on $fs|$fs|$work/renstamp f.txt"); done
# Splits "name|dir|program args" into name, dir and the words of the command; the sh
# recipe keeps its script as one word.
split() {
  IFS='|' read -r name dir line <<<"$1"
  dir=$work/$dir
  if [[ $line == "/bin/sh -c "* ]]; then words=(/bin/sh -c "${line#/bin/sh -c }")
  else read -r -a words <<<"$line"; fi
}

# Wall time, CPU time and minor faults: interleaved rounds, each running every command
# once, in turn.
cp /proc/loadavg "$work/out/loadavg"
args=()
for c in "${commands[@]}"; do split "$c"; args+=(-- "$name" "$dir" "${words[@]}"); done
"$work/rounds" "$rounds" 20 "${args[@]}" >"$work/out/rounds.tsv"

# Instructions of the whole process (every child for the recipe), counted by callgrind,
# and the system calls of one run, listed by strace.
for c in "${commands[@]}"; do
  split "$c"
  (cd "$dir" && rm -f f_*.txt && : >f.txt &&
   "${fixed_env[@]}" valgrind --tool=callgrind --trace-children=yes \
     --callgrind-out-file=/dev/null "${words[@]}" 2>&1 |
   awk -v name="$name" '/Collected :/ { sum += $NF } END { print name "\t" sum }') \
    >>"$work/out/instructions.txt"
  file=$work/out/strace-$(echo "$name" | tr -c 'a-z0-9\n' '-').txt
  (cd "$dir" && rm -f f_*.txt && : >f.txt &&
   "${fixed_env[@]}" strace -f -qq -s 40 -o "$file" "${words[@]}")
  echo "$name	$file" >>"$work/out/strace.txt"
  rm -f "$dir"/f_*.txt "$dir/f.txt"
done

# Cost per byte of the file argument: the whole process's instructions for names and
# paths of several lengths, renstamp beside the floor, each renaming a real file.
long_name() { printf "%${1}s" "" | tr ' ' "$2"; }
deep_path() {  # a relative path of $1 directories, each d, to f.txt
  local p=""; for ((i = 1; i < $1; i++)); do p+="d/"; done; printf '%sf.txt' "$p"; }
path_of_length() {  # a relative path of exactly $1 bytes through directories of 200 bytes
  local p="" dir; dir=$(long_name 199 p)
  while ((${#p} + 200 + 5 < $1)); do p+="$dir/"; done
  printf '%s%s.txt' "$p" "$(long_name $(($1 - ${#p} - 4)) e)"; }
inputs=(
  "name of 10 bytes|$(long_name 6 a).txt"
  "name of 100 bytes|$(long_name 96 a).txt"
  "name of 240 bytes|$(long_name 236 a).txt"  # the longest the system takes with a stamp
  "path of depth 1|f.txt"
  "path of depth 40|$(deep_path 40)"
  "path of 4,000 bytes|$(path_of_length 4000)"
)
for input in "${inputs[@]}"; do
  label=${input%%|*} arg=${input#*|}
  counts=()
  for program in renstamp floor; do
    rm -rf "$work/bytes" && mkdir -p "$work/bytes/$(dirname "$arg")" && : >"$work/bytes/$arg"
    counts+=("$(cd "$work/bytes" && "${fixed_env[@]}" valgrind --tool=callgrind \
      --callgrind-out-file=/dev/null "$work/$program" "$arg" 2>&1 |
      awk '/Collected :/ { print $NF }')")
  done
  printf '%s\t%d\t%s\t%s\n' "$label" "${#arg}" "${counts[@]}" >>"$work/out/per-byte.tsv"
done
rm -rf "$work/bytes"

cd "$root"
# The Windows exes (objdump on the win32 and win64 builds) and the interleaving check
# (its own runs) are measured apart: their sections, at the end of the results, stay as
# they are.
windows=$(sed -n '/^## Windows exe size/,$p' bench/RESULTS.md)
python3 bench/report.py "$work/out" "$rounds" "$(stat -c %s "$work/renstamp")" \
  "$(stat -c %s "$work/floor")" >bench/RESULTS.md
[ -z "$windows" ] || printf '\n%s\n' "$windows" >>bench/RESULTS.md
cat bench/RESULTS.md
