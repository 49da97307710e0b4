#!/bin/bash
# Compares mclbench with the FFmpeg command line on the same sources, target by target.
# Usage: bench/compare.sh [BUILD_DIR] [SECONDS] [TARGET...]
#   BUILD_DIR  where mclbench was built (default: build)
#   SECONDS    length of the generated sources (default: 60)
#   TARGET     DVD VCD SVCD MPEG-2 MPEG-1 AVI (default: DVD VCD SVCD MPEG-2)
# SIZE=WxH gives MPEG-1, MPEG-2 and AVI that frame size (default: the source's), both sides.
# SOURCES="1080 640 720" picks the sources (default: 1080, the 1080p H.264 one).
# REPEAT=n runs each pair n times, alternating, so that a busy machine weighs on both alike.
# Sources are generated once into $BENCH_DIR (default /tmp/framewell-bench) with the ffmpeg
# command line: 1080p H.264 with sound, 640x480 MPEG-4 AVI, 720p H.264 without sound.
set -euo pipefail

BUILD=${1:-build}
SECONDS_LEN=${2:-60}
shift $(( $# > 2 ? 2 : $# )) || true
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(DVD VCD SVCD MPEG-2)
DIR=${BENCH_DIR:-/tmp/framewell-bench}
MCLBENCH=$BUILD/bench/mclbench/mclbench
mkdir -p "$DIR"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

. "$(dirname "$0")/sources.sh"
src640=$DIR/src640-$SECONDS_LEN.avi
src720=$DIR/src720-$SECONDS_LEN.mp4
src1080=$(source1080 "$DIR" "$SECONDS_LEN")
if [ ! -s "$src640" ]; then
  echo "generating $src640" >&2
  ff -f lavfi -i "testsrc2=size=640x480:rate=25:duration=$SECONDS_LEN" \
     -f lavfi -i "sine=frequency=330:sample_rate=44100:duration=$SECONDS_LEN" \
     -c:v mpeg4 -vtag XVID -q:v 4 -c:a libmp3lame -b:a 128k "$src640"
fi
if [ ! -s "$src720" ]; then
  echo "generating $src720" >&2
  ff -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=$SECONDS_LEN" \
     -vf "noise=alls=6:allf=t" -c:v libx264 -preset fast -crf 21 -an "$src720"
fi

# Runs a command; prints "wall_s cpu_s" (CPU of its children: user + system).
measure() {
  local TIMEFORMAT='%R %U %S'
  local t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$t"
}

# The FFmpeg command line's nearest equivalent of each target, at the same sizes and rates.
cli() {
  local target=$1 in=$2 out=$3
  local size=()
  if [ -n "${SIZE:-}" ]; then size=(-vf "scale=${SIZE/x/:}:flags=bilinear,setsar=1"); fi
  # The bit rates the engine picks for these targets, from frame size and rate.
  local wh fps pps
  wh=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$in")
  [ -n "${SIZE:-}" ] && wh=$SIZE
  fps=$(ffprobe -v error -select_streams v:0 -show_entries stream=avg_frame_rate -of csv=p=0 "$in")
  pps=$(awk -v wh="$wh" -v f="$fps" 'BEGIN { split(wh, d, "x"); split(f, r, "/"); printf "%d", d[1] * d[2] * r[1] / r[2] }')
  local b1 b2 b4
  b1=$(awk -v p="$pps" 'BEGIN { b = p * 0.4; if (b < 800000) b = 800000; if (b > 15000000) b = 15000000; printf "%d", b }')
  b2=$(awk -v p="$pps" 'BEGIN { b = p * 0.3; if (b < 800000) b = 800000; if (b > 15000000) b = 15000000; printf "%d", b }')
  b4=$(awk -v p="$pps" 'BEGIN { b = p * 0.15; if (b < 400000) b = 400000; if (b > 12000000) b = 12000000; printf "%d", b }')
  case $target in
    DVD)    ff -i "$in" -target ntsc-dvd -aspect 16:9 "$out" ;;
    VCD)    ff -i "$in" -target ntsc-vcd "$out" ;;
    SVCD)   ff -i "$in" -target ntsc-svcd -aspect 16:9 "$out" ;;
    MPEG-1) ff -i "$in" "${size[@]}" -c:v mpeg1video -b:v "$b1" -maxrate $((b1 * 2)) -bufsize 1835008 -bf 2 -g 15 -c:a mp2 -b:a 224k -ar 44100 -f mpeg "$out" ;;
    MPEG-2) ff -i "$in" "${size[@]}" -c:v mpeg2video -b:v "$b2" -maxrate $((b2 * 2)) -bufsize 9781248 -bf 2 -g 15 -flags +cgop -sc_threshold 1000000000 -c:a mp2 -b:a 224k -ar 48000 -f vob "$out" ;;
    AVI)    ff -i "$in" "${size[@]}" -c:v mpeg4 -vtag XVID -b:v "$b4" -bt $((b4 / 4)) -g 250 -c:a libmp3lame -b:a 128k -ar 44100 -ac 2 -f avi "$out" ;;
  esac
}

printf '%-8s %-7s %-8s %-8s %-8s %-8s %-9s %-9s %s\n' target source cli_s mcl_s cli_cpu mcl_cpu ratio cpu_ratio mclbench
for target in "${TARGETS[@]}"; do
  for run in $(seq "${REPEAT:-1}"); do
  for which in ${SOURCES:-1080}; do
    case $which in
      1080) src=$src1080 ;;
      640) src=$src640 ;;
      720) src=$src720 ;;
      *) echo "unknown source $which" >&2; exit 2 ;;
    esac
    out_cli=$DIR/cli-$target.out
    out_mcl=$DIR/mcl-$target.out
    read -r t_cli c_cli < <(measure cli "$target" "$src" "$out_cli")
    extra=()
    if [ "$target" = AVI ]; then extra=(--codec XVID); fi
    if [ -n "${SIZE:-}" ]; then extra+=(--size "$SIZE"); fi
    line=$("$MCLBENCH" --target "$target" --quality 0 "${extra[@]}" -o "$out_mcl" "$src" 2>/dev/null | tail -1)
    t_mcl=$(sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' <<<"$line")
    c_mcl=$(sed -n 's/.*cpu_s=\([0-9.]*\).*/\1/p' <<<"$line")
    ratio=$(awk -v a="$t_mcl" -v b="$t_cli" 'BEGIN { printf "%.3f", a / b }')
    cratio=$(awk -v a="$c_mcl" -v b="$c_cli" 'BEGIN { printf "%.3f", a / b }')
    printf '%-8s %-7s %-8s %-8s %-8s %-8s %-9s %-9s %s\n' "$target" "$which" "$t_cli" "$t_mcl" "$c_cli" "$c_mcl" "$ratio" "$cratio" "$line"
  done
  done
done
