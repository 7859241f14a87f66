#!/usr/bin/env bash
# The same sources again, copied to another folder, later, with the modes
# of a clone under umask 002, and another umask, time zone and locale: the
# same bytes. The copy leaves out build/ and this build tree, wherever it
# lies in the sources.
. "$(dirname "$0")/common.sh"

# differe A B: what differs between two packages, member by member.
differe() {
  if command -v diffoscope >/dev/null; then
    diffoscope "$1" "$2" | head -n 60
    return
  fi
  local d=$PWD/diff membre
  rm -rf "$d" && mkdir -p "$d/a" "$d/b"
  (cd "$d/a" && ar x "$1") && (cd "$d/b" && ar x "$2")
  for membre in "$d"/a/*; do
    membre=$(basename "$membre")
    cmp -s "$d/a/$membre" "$d/b/$membre" && continue
    echo "differs: $membre"
    case $membre in
    *.tar.*) diff <(tar tvf "$d/a/$membre") <(tar tvf "$d/b/$membre") | head -n 20 ;;
    esac
  done
}

exclus=(--exclude=./build)
case $(realpath "$bin")/ in
"$(realpath "$src")"/*) exclus+=("--exclude=./$(realpath --relative-to="$src" "$bin")") ;;
esac
ailleurs=$PWD/ailleurs
rm -rf "$ailleurs" && mkdir -p "$ailleurs"
(cd "$src" && tar "${exclus[@]}" -cf - .) | tar -C "$ailleurs" -xf -
chmod -R g+w "$ailleurs"
(umask 002 && TZ=XYZ-14 LC_ALL=C.UTF-8 bash "$ailleurs/scripts/packages.sh" "$PWD/debs" $arch >/dev/null)
for d in "$debs"/*.deb; do
  e=$PWD/debs/$(basename "$d")
  cmp -s "$d" "$e" || { differe "$d" "$e"; faux "$(basename "$d"): not the same when built again"; }
done
