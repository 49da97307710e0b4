#!/bin/bash
# Picture quality of Fast and High against the source: SSIM and PSNR of the engine's DVD (or
# other MPEG target) output, compared with the source scaled to the same frame by lanczos.
# The reference is the whole source picture, so use targets whose display aspect is the
# source's (DVD, SVCD or MPEG-2 for a 16:9 source), not a letterboxed one.
# Usage: bench/quality.sh [BUILD_DIR] SOURCE [TARGET] [SECONDS]
set -euo pipefail
BUILD=${1:-build}
SRC=$2
TARGET=${3:-DVD}
LEN=${4:-10}
DIR=${BENCH_DIR:-/tmp/framewell-bench}
mkdir -p "$DIR"
for q in 0 1; do
  out=$DIR/quality-$TARGET-q$q.mpg
  line=$("$BUILD/bench/mclbench/mclbench" --target "$TARGET" --quality $q --range 0-"$LEN" -o "$out" "$SRC" 2>/dev/null | tail -1)
  size=$(ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0:s=x "$out" | head -1 | cut -dx -f1,2)
  scores=$(ffmpeg -hide_banner -nostdin -i "$out" -t "$LEN" -i "$SRC" -filter_complex \
    "[1:v]setpts=PTS-STARTPTS,scale=${size/x/:}:flags=lanczos,setsar=1,format=yuv420p[ref];[0:v]setpts=PTS-STARTPTS,setsar=1,format=yuv420p,split[a][b];[ref]split[r1][r2];[a][r1]ssim;[b][r2]psnr" \
    -f null - 2>&1 | grep -E 'SSIM|PSNR' | sed -E 's/.*(SSIM [^(]*).*/\1/; s/.*(PSNR .*)/\1/' | tr '\n' ' ')
  bytes=$(stat -c %s "$out")
  echo "quality=$q target=$TARGET bytes=$bytes $scores :: $line"
done
