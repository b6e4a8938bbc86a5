#!/bin/sh
# scripts/uninstall.sh [BUILD-TREE]: undoes the last `cmake --install` from the build
# tree (build/native unless given): removes every file of its install_manifest.txt, then
# every folder of its install_folders.txt that is empty now, deepest first. Those are the
# folders that install made (cmake/InstallFolders.cmake); a folder that was there before,
# or that holds anything else now, stays. Says which of the install's folders it kept.
set -eu
tree=${1:-build/native}
manifest=$tree/install_manifest.txt
folders=$tree/install_folders.txt
if [ ! -f "$manifest" ]; then
  echo "scripts/uninstall.sh: $manifest: no install from this build tree" >&2
  exit 1
fi

# A staged install (DESTDIR, as scripts/package.sh makes the .deb) lists the files at the
# paths they will have once the package is installed: never remove those.
if [ -f "$folders" ] && grep -q '^# staged under DESTDIR=' "$folders"; then
  echo "scripts/uninstall.sh: the last install from $tree was staged under DESTDIR: nothing of it is installed here" >&2
  exit 1
fi

while IFS= read -r file || [ -n "$file" ]; do
  [ -z "$file" ] || rm -f -- "$file"
done <"$manifest"

[ -f "$folders" ] || exit 0
kept=$(mktemp)
while IFS= read -r folder || [ -n "$folder" ]; do
  [ -d "$folder" ] || continue
  if [ -z "$(ls -A -- "$folder")" ]; then
    rmdir -- "$folder"
  else
    echo "kept, not empty: $folder"
    printf '%s\n' "$folder" >>"$kept"
  fi
done <"$folders"
# What stays is still the install's own; the rest no longer exists, and a folder of that
# name made later by something else is not renstamp's.
mv -- "$kept" "$folders"
