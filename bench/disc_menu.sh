#!/usr/bin/env bash
# What the title menu costs against the conversion: COUNT 720p sources of SECONDS each made
# into a DVD image with its menu. The run's JSON events are timed as they arrive: conversion is
# the start to the first disc step, the menu from its first step (pictures of the titles, every
# page drawn, encoded and given its highlight) to authoring, the rest is dvdauthor and the ISO.
#
#   bench/disc_menu.sh [BUILD_DIR] [COUNT] [SECONDS]
#   defaults: build 12 10
#
# Sources and the image live in $BENCH_DIR (default a temporary folder, removed at the end
# unless KEEP=1).
set -euo pipefail

BUILD=${1:-build}
COUNT=${2:-12}
SECONDS_EACH=${3:-10}
CLI=$(cd "$BUILD" && pwd)/cli/framewell-cli
[ -x "$CLI" ] || { echo "no $CLI: build framewell-cli first" >&2; exit 2; }
DIR=${BENCH_DIR:-$(mktemp -d)}
mkdir -p "$DIR"
[ "${KEEP:-0}" = 1 ] || [ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$DIR"' EXIT

sources=()
for i in $(seq 1 "$COUNT"); do
  out=$DIR/source_$i.mp4
  [ -f "$out" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=s=1280x720:r=30000/1001:d=$SECONDS_EACH,hue=h=$((i * 29))" \
    -f lavfi -i "sine=f=$((200 + i * 20)):d=$SECONDS_EACH" -c:v libx264 -preset ultrafast -crf 20 -pix_fmt yuv420p \
    -c:a aac -shortest "$out"
  sources+=("$out")
done

start=$(date +%s.%N)
"$CLI" disc --json -o "$DIR/menu.iso" "${sources[@]}" 2>"$DIR/err.log" | while IFS= read -r line; do
  printf '%s %s\n' "$(date +%s.%N)" "$line"
done >"$DIR/events.log"
end=$(date +%s.%N)

python3 - "$DIR/events.log" "$start" "$end" "$COUNT" "$SECONDS_EACH" <<'PY'
import json, sys
path, start, end, count, seconds = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
menu = author = None
for line in open(path):
    at, _, text = line.partition(' ')
    try:
        e = json.loads(text)
    except ValueError:
        continue
    if e.get('event') != 'disc':
        continue
    if menu is None and e['step'].startswith('menu'):
        menu = float(at)
    if author is None and e['step'].startswith('authoring'):
        author = float(at)
if menu is None or author is None:
    sys.exit('no menu steps seen: see the log in BENCH_DIR')
conversion, extras, rest = menu - start, author - menu, end - author
print(f'| {count} x {seconds} s | conversion {conversion:.1f} s | menu {extras:.1f} s ({100 * extras / conversion:.1f} % of the conversion) | dvdauthor + ISO {rest:.1f} s |')
PY
