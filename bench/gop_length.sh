#!/bin/bash
# Whether a shorter GOP pays on any kind of source: the FFmpeg command line with High's MPEG-2
# settings spelled out, closed GOPs and no scene detection (as the engine encodes), at GOP
# lengths 18 (NTSC DVD's longest), 12, 9 and 6, one encoder thread. Prints PSNR (average over
# Y, U, V) against the source scaled with lanczos, and the video rate.
#
# Usage: bench/gop_length.sh KIND...   (sources made by bench/high_quality.sh: hq-KIND-SECONDS.mp4)
# RATE=bits   the video rate (default 6000000, the DVD's own); LENGTH=n the sources' length (4)
# BENCH_DIR   where the sources are and the outputs go (default /tmp/framewell-bench)
set -euo pipefail
DIR=${BENCH_DIR:-/tmp/framewell-bench}
LEN=${LENGTH:-4}
HIGH=(-mbd rd -trellis 1 -dia_size 4 -qcomp 0.7 -bidir_refine 1 -b_strategy 1 -last_pred 2 -qmin 1 -lmin 118 -mpv_flags +skip_rd)
for kind in "$@"; do
  src=$DIR/hq-$kind-$LEN.mp4
  [ -s "$src" ] || { echo "no $src: make it with bench/high_quality.sh (KINDS=$kind)" >&2; exit 2; }
  for g in 18 12 9 6; do
    out=$DIR/gop-$kind-$g.mpg
    ffmpeg -hide_banner -loglevel error -nostdin -y -threads 1 -i "$src" -target ntsc-dvd -aspect 16:9 "${HIGH[@]}" \
      -b:v "${RATE:-6000000}" -g "$g" -flags +cgop -sc_threshold 1000000000 "$out"
    psnr=$(ffmpeg -hide_banner -nostdin -i "$out" -i "$src" -filter_complex \
      "[0:v]settb=AVTB,setpts=N,setsar=1,format=yuv420p[a];[1:v]settb=AVTB,setpts=N,scale=720:480:flags=lanczos,format=yuv420p,setsar=1[r];[a][r]psnr" \
      -f null - 2>&1 | grep -o "average:[0-9.]*" | cut -d: -f2)
    kbit=$(ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$out" | awk -v n="$LEN" '{ s += $1 } END { printf "%.0f", s * 8 / n / 1000 }')
    printf '%-8s gop %2d  psnr %.2f  kbit/s %s\n' "$kind" "$g" "$psnr" "$kbit"
  done
done
