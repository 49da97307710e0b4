#!/bin/bash
# High quality to DVD and SVCD on several kinds of 1080p source: the FFmpeg command line's
# `-target`, the engine at High (an older build and this one) and the command line with its
# slowest one-pass MPEG-2 settings. Prints CPU seconds (user + system, every process of the job),
# PSNR (average over Y, U, V) and SSIM (All), and each as a difference from `-target`.
#
# Usage: bench/high_quality.sh OLD_BUILD_DIR [BUILD_DIR] [SECONDS] [TARGET...]
#   OLD_BUILD_DIR  a build of the engine to compare with (its bench/mclbench/mclbench)
#   BUILD_DIR      this build (default: build)
#   SECONDS        length of each generated source (default: 5)
#   TARGET         DVD SVCD (default: both)
# KINDS="..."  the kinds of source (default: cartoon grain dark motion text); also cuts (a moving
#              pattern, a zoom into the Mandelbrot set, the pattern in other colours: two hard cuts)
#              and head (a talking head: a still, soft background with a detailed moving figure
#              in the middle, light camera noise)
# RUNS=n       runs of each job (default 1); CPU time is the median, scores come from the last
# WHO="..."    the jobs (default: target old new best; target must come first); also oldfast and
#              fast (the engine at Fast, the older build and this one) and best2 (the slowest
#              settings in two passes)
# RATE=bits    a fitted title's video rate (MclVideoSetBitRate, `mclbench --rate`); the command
#              line gets it as -b:v
# BENCH_DIR    where the sources and outputs go (default /tmp/framewell-bench)
#
# Sources, 1080p H.264 + AAC made with the ffmpeg command line: a clean moving pattern (cartoon),
# the pattern under heavy grain, dark and low in contrast, scrolling fast (motion), and scrolling
# text on white (text). The reference is the source scaled with lanczos to the output's size, in
# the matrix of the output's numbers: BT.601 for the engine (as bench/quality.sh has it), the
# source's BT.709 for the command line, which keeps them (scored as quality.sh does, that shift
# alone cost the command line 12 dB on the grainy pattern).
set -euo pipefail

OLD=${1:?usage: bench/high_quality.sh OLD_BUILD_DIR [BUILD_DIR] [SECONDS] [TARGET...]}
BUILD=${2:-build}
LEN=${3:-5}
shift $(( $# > 3 ? 3 : $# )) || true
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(DVD SVCD)
read -r -a KINDS <<<"${KINDS:-cartoon grain dark motion text}"
RUNS=${RUNS:-1}
read -r -a WHO <<<"${WHO:-target old new best}"
DIR=${BENCH_DIR:-/tmp/framewell-bench}
mkdir -p "$DIR"
HERE=$(cd "$(dirname "$0")" && pwd)
BEST=(-mbd rd -trellis 2 -cmp 2 -subcmp 2 -bf 2 -b_strategy 2 -mpv_flags +qp_rd -dia_size 2 -last_pred 2 -precmp 2)

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

source_of() {
  local kind=$1 out=$DIR/hq-$1-$LEN.mp4 in vf r=30000/1001
  local font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
  if [ ! -s "$out" ]; then
    case $kind in
      cartoon) in="testsrc2=size=1920x1080:rate=$r:duration=$LEN"; vf=null ;;
      grain) in="testsrc2=size=1920x1080:rate=$r:duration=$LEN"; vf="noise=alls=20:allf=t" ;;
      dark) in="testsrc2=size=1920x1080:rate=$r:duration=$LEN"; vf="eq=contrast=0.35:brightness=-0.3,noise=alls=5:allf=t" ;;
      motion) in="testsrc2=size=1920x1080:rate=$r:duration=$LEN"; vf="scroll=horizontal=0.013:vertical=0.007,noise=alls=6:allf=t" ;;
      cuts) local third
        third=$(awk -v n="$LEN" 'BEGIN { printf "%.3f", n / 3 }')
        in="testsrc2=size=1920x1080:rate=$r:duration=$third,format=yuv420p[a];mandelbrot=size=1920x1080:rate=$r,trim=duration=$third,format=yuv420p[b];testsrc2=size=1920x1080:rate=$r:duration=$third,hue=h=120,format=yuv420p[c];[a][b][c]concat=n=3"
        vf="noise=alls=6:allf=t" ;;
      head) in="testsrc2=size=1920x1080:rate=$r:duration=1,trim=end_frame=1,loop=loop=-1:size=1,gblur=sigma=6[bg];mandelbrot=size=480x640:rate=$r[f];[bg][f]overlay=x='720+40*sin(t*1.7)':y='220+16*sin(t*2.3)',trim=duration=$LEN,setpts=N/FRAME_RATE/TB"
        vf="noise=alls=4:allf=t" ;;
      text) in="color=c=white:size=1920x1080:rate=$r:duration=$LEN"
        vf="drawtext=fontfile=$font:textfile=$HERE/quality.sh:expansion=none:fontsize=22:fontcolor=black:x=40:y=20-n*4,format=yuv420p" ;;
      *) echo "unknown kind $kind" >&2; exit 1 ;;
    esac
    echo "generating $out" >&2
    ff -f lavfi -i "$in" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$LEN" -vf "$vf" \
      -c:v libx264 -preset fast -crf 18 -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 "$out.tmp.mp4"
    mv "$out.tmp.mp4" "$out"
  fi
  echo "$out"
}

job() {
  local who=$1 target=$2 src=$3 out=$4 t=${2,,} rate=() ffrate=()
  [ -n "${RATE:-}" ] && rate=(--rate "$RATE") && ffrate=(-b:v "$RATE")
  case $who in
    target) ff -i "$src" -target ntsc-$t -aspect 16:9 "${ffrate[@]}" "$out" ;;
    best) ff -i "$src" -target ntsc-$t -aspect 16:9 "${ffrate[@]}" "${BEST[@]}" "$out" ;;
    best2) ff -i "$src" -target ntsc-$t -aspect 16:9 "${ffrate[@]}" "${BEST[@]}" -pass 1 -passlogfile "$out.pass" -an -f null /dev/null &&
      ff -i "$src" -target ntsc-$t -aspect 16:9 "${ffrate[@]}" "${BEST[@]}" -pass 2 -passlogfile "$out.pass" "$out" && rm -f "$out.pass"* ;;
    old) "$OLD/bench/mclbench/mclbench" --target "$target" --quality 1 "${rate[@]}" -o "$out" "$src" ;;
    new) "$BUILD/bench/mclbench/mclbench" --target "$target" --quality 1 "${rate[@]}" -o "$out" "$src" ;;
    oldfast) "$OLD/bench/mclbench/mclbench" --target "$target" --quality 0 "${rate[@]}" -o "$out" "$src" ;;
    fast) "$BUILD/bench/mclbench/mclbench" --target "$target" --quality 0 "${rate[@]}" -o "$out" "$src" ;;
  esac
}
RATE=${RATE:-}
export OLD BUILD RATE
export -f ff job
BEST_TEXT="${BEST[*]}"
export BEST_TEXT

cpu_of() {
  local t
  t=$(mktemp)
  /usr/bin/time -f '%U %S' -o "$t" bash -c 'BEST=($BEST_TEXT); job "$@"' _ "$@" >/dev/null 2>&1
  awk '{ printf "%.2f\n", $1 + $2 }' "$t"
  rm -f "$t"
}

score() {
  local target=$1 src=$2 out=$3 who=$4 w=720 matrix=",colorspace=ispace=bt709:space=bt470bg:iprimaries=bt709:primaries=bt709:itrc=bt709:trc=bt709:irange=tv:range=tv"
  [ "$target" = SVCD ] && w=480
  # The command line keeps the source's BT.709 numbers: its reference keeps them too, so that
  # the encoders are compared and not the matrices.
  case $who in target | best | best2) matrix="" ;; esac
  ffmpeg -hide_banner -nostdin -i "$out" -i "$src" -filter_complex \
    "[0:v]settb=AVTB,setpts=N,setsar=1,format=yuv420p,split[a][b];[1:v]settb=AVTB,setpts=N,scale=$w:480:flags=lanczos,format=yuv420p$matrix,setsar=1,format=yuv420p,split[r1][r2];[a][r1]ssim;[b][r2]psnr" \
    -f null - 2>&1 | awk '/SSIM/ { for (i = 1; i <= NF; i++) if ($i ~ /^All:/) { sub("All:", "", $i); s = $i } }
                         /PSNR/ { for (i = 1; i <= NF; i++) if ($i ~ /^average:/) { sub("average:", "", $i); p = $i } }
                         END { printf "%s %s\n", p, s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "# $(date -u '+%F %T') UTC, $(nproc) cores, $LEN s sources, $RUNS runs, rate ${RATE:-of the target}, load $(uptime | sed 's/.*load average: //')"
printf '%-5s %-8s %-7s %7s %8s %7s %7s %8s %8s %9s\n' target kind who cpu_s psnr_db ssim x_cpu d_psnr d_ssim kbit_s
for target in "${TARGETS[@]}"; do
  for kind in "${KINDS[@]}"; do
    src=$(source_of "$kind")
    base_cpu="" base_psnr="" base_ssim=""
    for who in "${WHO[@]}"; do
      out=$DIR/hq-$target-$kind-$who.mpg
      cpus=()
      for _ in $(seq "$RUNS"); do
        rm -f "$out"
        cpus+=("$(cpu_of "$who" "$target" "$src" "$out")")
        [ -s "$out" ] || { echo "no output from $who for $target $kind" >&2; exit 1; }
      done
      cpu=$(printf '%s\n' "${cpus[@]}" | median)
      read -r psnr ssim < <(score "$target" "$src" "$out" "$who")
      [ "$who" = target ] && { base_cpu=$cpu; base_psnr=$psnr; base_ssim=$ssim; }
      printf '%-5s %-8s %-7s %7s %8.2f %7.4f %7.2f %+8.2f %+8.4f %9s\n' "$target" "$kind" "$who" "$cpu" "$psnr" "$ssim" \
        "$(awk -v a="$cpu" -v b="$base_cpu" 'BEGIN { print a / b }')" \
        "$(awk -v a="$psnr" -v b="$base_psnr" 'BEGIN { print a - b }')" \
        "$(awk -v a="$ssim" -v b="$base_ssim" 'BEGIN { print a - b }')" \
        "$(ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$out" | awk -v n="$LEN" '{ s += $1 } END { printf "%.0f", s * 8 / n / 1000 }')"
    done
  done
done
echo "# load after: $(uptime | sed 's/.*load average: //')"
