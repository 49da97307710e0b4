#!/bin/bash
# How much a second core speeds up the engine (Fast) and the FFmpeg command line on the same job:
# each runs pinned to one core (taskset -c 0) and to two (taskset -c 0,1), taking turns.
# Usage: bench/cores.sh [BUILD_DIR] [TARGET]   (uses the source bench/quality.sh generates)
# RUNS=n (default 3), SPAN=s seconds of the source (default 10), BENCH_DIR as quality.sh.
set -euo pipefail
BUILD=${1:-build}
TARGET=${2:-DVD}
RUNS=${RUNS:-3}
SPAN=${SPAN:-10}
DIR=${BENCH_DIR:-/tmp/framewell-bench}
src=$(ls -S "$DIR"/src1080-*.mp4 2>/dev/null | head -1)  # the longest
[ -s "$src" ] || { echo "no source in $DIR: run bench/quality.sh first" >&2; exit 2; }
MCLBENCH=$BUILD/bench/mclbench/mclbench

cli() {
  case $TARGET in
    DVD) ffmpeg -hide_banner -loglevel error -nostdin -y -t "$SPAN" -i "$src" -target ntsc-dvd -aspect 16:9 "$1" ;;
    VCD) ffmpeg -hide_banner -loglevel error -nostdin -y -t "$SPAN" -i "$src" -target ntsc-vcd -vf "scale=352:180,pad=352:240:0:30" -aspect 4:3 "$1" ;;
    SVCD) ffmpeg -hide_banner -loglevel error -nostdin -y -t "$SPAN" -i "$src" -target ntsc-svcd -aspect 16:9 "$1" ;;
    *) echo "cores.sh compares DVD, VCD or SVCD" >&2; exit 2 ;;
  esac
}
engine() { "$MCLBENCH" --target "$TARGET" --quality 0 --range 0-"$SPAN" -o "$1" "$src"; }
export src SPAN TARGET MCLBENCH
export -f cli engine

wall() {
  local t
  t=$(mktemp)
  taskset -c "$1" /usr/bin/time -f '%e' -o "$t" bash -c '"$@"' _ "${@:2}" >/dev/null 2>&1
  cat "$t"
  rm -f "$t"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "# $(date -u '+%F %T') UTC, $TARGET, $SPAN s of $src, load: $(uptime | sed 's/.*load average: //')"
raw=$(mktemp)
for run in $(seq "$RUNS"); do
  for who in cli engine; do
    for cpus in 0 0,1; do
      echo "$who $cpus $(wall "$cpus" "$who" "$DIR/cores-$who.out")" >>"$raw"
    done
  done
done
echo "# load after: $(uptime | sed 's/.*load average: //')"
printf '%-7s %9s %9s %8s\n' who one_core two_cores speedup
for who in cli engine; do
  one=$(awk -v w="$who" '$1 == w && $2 == "0" { print $3 }' "$raw" | median)
  two=$(awk -v w="$who" '$1 == w && $2 == "0,1" { print $3 }' "$raw" | median)
  printf '%-7s %9s %9s %8.2f\n' "$who" "$one" "$two" "$(awk -v a="$one" -v b="$two" 'BEGIN { print a / b }')"
done
rm -f "$raw"
