#!/bin/bash
# Side by side, target by target: the engine at Fast and at High and the FFmpeg command line on
# the same generated source, with wall time, CPU time, peak memory, file size, and PSNR and SSIM
# against one reference. Prints one table (medians over the runs) and, with RAW=1, every run.
#
# Usage: bench/quality.sh [BUILD_DIR] [SECONDS] [TARGET...]
#   BUILD_DIR  where mclbench was built (default: build)
#   SECONDS    length of the generated 1080p H.264 + AAC source (default: 60)
#   TARGET     DVD VCD SVCD MPEG-2 AVI (the default: all five)
# RUNS=n      runs of each of the three (default 3); within a run the three take turns, and the
#             order rotates from run to run, so a busy machine weighs on all of them alike.
# TASKSET=c   runs everything under `taskset -c c` (e.g. TASKSET=0 for one core).
# RUNS=0      runs nothing: prints the table again from the last runs' file.
# SPAN=s      converts only the first s seconds of the source (default: all of it).
# BENCH_DIR   where the source and the outputs go (default /tmp/framewell-bench).
# SOURCE=f    another kind of source instead of the generated one (dark, cartoon, ...).
#
# The reference is the source scaled by lanczos to the output's picture area, its colours in the
# output's matrix as a player decodes them (BT.601 at 576 lines or fewer, BT.709 above; the
# source's own is BT.709 from 720 lines up, BT.601 below); where the output has bars (VCD keeps
# a 16:9 picture in its 4:3 frame) both sides are cropped to the picture. The command line keeps
# an HD source's BT.709 numbers in an SD output, so its figures show that shift too.
# The command line is given the same bars (scale and pad), since `-target ntsc-vcd` alone would
# stretch the picture and so compare a different picture.
set -euo pipefail

BUILD=${1:-build}
LEN=${2:-60}
shift $(( $# > 2 ? 2 : $# )) || true
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(DVD VCD SVCD MPEG-2 AVI)
RUNS=${RUNS:-3}
DIR=${BENCH_DIR:-/tmp/framewell-bench}
MCLBENCH=$BUILD/bench/mclbench/mclbench
mkdir -p "$DIR"
PIN=()
[ -n "${TASKSET:-}" ] && PIN=(taskset -c "$TASKSET")
export SPAN=${SPAN:-}

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

. "$(dirname "$0")/sources.sh"
src=${SOURCE:-$(source1080 "$DIR" "$LEN")}
srch=$(ffprobe -v error -select_streams v:0 -show_entries stream=height -of csv=p=0 "$src")

# The picture inside the output frame, WxH+X+Y, for a 16:9 source (NTSC targets).
area() {
  case $1 in
    DVD) echo 720x480+0+0 ;;
    VCD) echo 352x180+0+30 ;;
    SVCD) echo 480x480+0+0 ;;
    MPEG-2 | AVI) echo 1920x1080+0+0 ;;
  esac
}

# The command line's version of each target, at the engine's sizes and bit rates.
cli() {
  local target=$1 out=$2 CUT=()
  [ -n "$SPAN" ] && CUT=(-t "$SPAN")
  case $target in
    DVD) ff "${CUT[@]}" -i "$src" -target ntsc-dvd -aspect 16:9 "$out" ;;
    VCD) ff "${CUT[@]}" -i "$src" -target ntsc-vcd -vf "scale=352:180,pad=352:240:0:30" -aspect 4:3 "$out" ;;
    SVCD) ff "${CUT[@]}" -i "$src" -target ntsc-svcd -aspect 16:9 "$out" ;;
    # 1920x1080 at 29.97: 0.3 bit per pixel, held to 15 Mbit/s (as the engine's MPEG-2 preset)
    MPEG-2) ff "${CUT[@]}" -i "$src" -c:v mpeg2video -b:v 15000000 -maxrate 30000000 -bufsize 9781248 -bf 2 -g 15 \
      -flags +cgop -sc_threshold 1000000000 -c:a mp2 -b:a 224k -ar 48000 -f vob "$out" ;;
    # 0.15 bit per pixel, held to 12 Mbit/s (as the engine's AVI default)
    AVI) ff "${CUT[@]}" -i "$src" -c:v mpeg4 -vtag XVID -b:v 9323321 -bt 2330830 -g 250 -c:a libmp3lame -b:a 128k -ar 44100 -ac 2 \
      -f avi "$out" ;;
  esac
}

engine() {
  local target=$1 quality=$2 out=$3
  local extra=()
  [ "$target" = AVI ] && extra=(--codec XVID)
  [ -n "$SPAN" ] && extra+=(--range 0-"$SPAN")
  "$MCLBENCH" --target "$target" --quality "$quality" "${extra[@]}" -o "$out" "$src"
}

export src MCLBENCH
export -f ff cli engine

# Runs one job (a function above, in a shell of its own so that GNU time sees the whole of it);
# prints "wall_s cpu_s peak_mb". Peak memory is the largest single process's.
measure() {
  local t
  t=$(mktemp)
  "${PIN[@]}" /usr/bin/time -f '%e %U %S %M' -o "$t" bash -c '"$@"' _ "$@" >/dev/null 2>&1
  awk '{ printf "%.2f %.2f %.0f\n", $1, $2 + $3, $4 / 1024 }' "$t"
  rm -f "$t"
}

# PSNR (average over Y, U, V as the filter reports it) and SSIM (All) against the reference,
# pictures paired by number: the n-th picture out against the n-th picture in. (By time stamp,
# AVI files from FFmpeg's muxer, the command line's and the engine's alike, are one picture out
# of step: their second picture is stamped as the third.)
score() {
  local target=$1 out=$2 a w h x y CUT=()
  [ -n "$SPAN" ] && CUT=(-t "$SPAN")
  a=$(area "$target")
  w=${a%%x*}; a=${a#*x}; h=${a%%+*}; a=${a#*+}; x=${a%%+*}; y=${a#*+}
  local inm=bt470bg outm=bt470bg frame matrix=""
  [ "$srch" -ge 720 ] && inm=bt709
  # An MPEG program stream can print "480," (a second, empty field): the digits of the first line.
  frame=$(ffprobe -v error -select_streams v:0 -show_entries stream=height -of csv=p=0 "$out" | head -n 1 | tr -dc '0-9')
  [ "$frame" -gt 576 ] && outm=bt709
  # Only the matrix changes: primaries and transfer are left as they are, as players do.
  [ "$inm" != "$outm" ] && matrix=",colorspace=ispace=$inm:space=$outm:iprimaries=bt709:primaries=bt709:itrc=bt709:trc=bt709:irange=tv:range=tv"
  ffmpeg -hide_banner -nostdin -i "$out" "${CUT[@]}" -i "$src" -filter_complex \
    "[0:v]settb=AVTB,setpts=N,crop=$w:$h:$x:$y,setsar=1,format=yuv420p,split[a][b];[1:v]settb=AVTB,setpts=N,scale=$w:$h:flags=lanczos,format=yuv420p$matrix,setsar=1,format=yuv420p,split[r1][r2];[a][r1]ssim;[b][r2]psnr" \
    -f null - 2>&1 | awk '/SSIM/ { for (i = 1; i <= NF; i++) if ($i ~ /^All:/) { sub("All:", "", $i); s = $i } }
                         /PSNR/ { for (i = 1; i <= NF; i++) if ($i ~ /^average:/) { sub("average:", "", $i); p = $i } }
                         END { printf "%s %s\n", p, s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

names=(cli fast high)
raw=$DIR/quality-runs.txt
if [ "$RUNS" -gt 0 ]; then
: >"$raw"
echo "# $(date -u '+%F %T') UTC, $(nproc) cores${TASKSET:+, taskset -c $TASKSET}, ${SPAN:-$LEN} s of $src, $RUNS runs"
echo "# load before: $(uptime | sed 's/.*load average: //')"
for target in "${TARGETS[@]}"; do
  for run in $(seq "$RUNS"); do
    for k in 0 1 2; do
      i=$(( (k + run - 1) % 3 ))
      which=${names[$i]}
      out=$DIR/q-$target-$which.out
      rm -f "$out" # a job that fails must not pass on the last run's file
      case $which in
        cli) m=$(measure cli "$target" "$out") ;;
        fast) m=$(measure engine "$target" 0 "$out") ;;
        high) m=$(measure engine "$target" 1 "$out") ;;
      esac
      [ -s "$out" ] || { echo "no output from $which for $target" >&2; exit 1; }
      sum=$(md5sum <"$out" | cut -c1-12)
      echo "$target $which $run $m $(stat -c %s "$out") $sum" >>"$raw"
      [ -n "${RAW:-}" ] && echo "  $target $which run $run: wall_s cpu_s peak_mb = $m" >&2
    done
  done
  for which in "${names[@]}"; do
    out=$DIR/q-$target-$which.out
    echo "$target $which score $(score "$target" "$out")" >>"$raw"
  done
done
echo "# load after: $(uptime | sed 's/.*load average: //')"
fi

printf '%-7s %-5s %8s %8s %7s %8s %8s %7s %7s %8s\n' target who wall_s cpu_s peak_mb size_mb psnr_db ssim x_wall x_cpu
for target in "${TARGETS[@]}"; do
  grep -q "^$target " "$raw" || continue
  cw=$(awk -v t="$target" '$1 == t && $2 == "cli" && $3 != "score" { print $4 }' "$raw" | median)
  cc=$(awk -v t="$target" '$1 == t && $2 == "cli" && $3 != "score" { print $5 }' "$raw" | median)
  for which in "${names[@]}"; do
    sel() { awk -v t="$target" -v w="$which" -v c="$1" '$1 == t && $2 == w && $3 != "score" { print $c }' "$raw"; }
    wall=$(sel 4 | median); cpu=$(sel 5 | median); mem=$(sel 6 | sort -n | tail -1); bytes=$(sel 7 | median)
    sums=$(sel 8 | sort -u | wc -l)
    read -r psnr ssim < <(awk -v t="$target" -v w="$which" '$1 == t && $2 == w && $3 == "score" { print $4, $5 }' "$raw")
    printf '%-7s %-5s %8s %8s %7s %8.2f %8.2f %7.4f %7.2f %8.2f%s\n' "$target" "$which" "$wall" "$cpu" "$mem" \
      "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')" "$psnr" "$ssim" \
      "$(awk -v a="$wall" -v b="$cw" 'BEGIN { print a / b }')" "$(awk -v a="$cpu" -v b="$cc" 'BEGIN { print a / b }')" \
      "$([ "$sums" -gt 1 ] && echo '  (outputs differ between runs)')"
  done
done
echo "# every run: $raw"
