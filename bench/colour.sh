#!/bin/bash
# The time of the colour conversion, side by side: an engine built before it (OLD) against this
# one (NEW), on 1080p sources of several kinds, and HDR against SDR of the same size.
# Usage: bench/colour.sh [OLD_BUILD_DIR] [NEW_BUILD_DIR] [SECONDS] [TARGET...]
#   OLD_BUILD_DIR  a build without the colour work (default: /work/main/build)
#   NEW_BUILD_DIR  this build (default: build)
#   SECONDS        length of the generated sources (default: 10)
#   TARGET         DVD VCD SVCD MPEG-2 ... as mclbench takes them (default: DVD)
# RUNS=n runs every pair n times (default 3), the order turning from run to run, so that a
# busy machine weighs on both alike; medians are printed. KINDS="dark cartoon" picks SDR
# sources; HDR=0 leaves out HDR and the SDR HEVC. Sources are generated once into
# $BENCH_DIR (default /tmp/framewell-bench) with the ffmpeg command line, all tagged BT.709 as
# cameras write them: clean, grainy, fast motion, dark and cartoon H.264; and the clean pattern
# as 10-bit HEVC three times: PQ and HLG (BT.2020), and SDR BT.709, the same size and codec.
set -euo pipefail

OLD=${1:-/work/main/build}
NEW=${2:-build}
LEN=${3:-10}
shift $(( $# > 3 ? 3 : $# )) || true
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(DVD)
RUNS=${RUNS:-3}
DIR=${BENCH_DIR:-/tmp/framewell-bench}
mkdir -p "$DIR"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

TAG709=(-colorspace bt709 -color_primaries bt709 -color_trc bt709)
PATTERN="testsrc2=size=1920x1080:rate=30000/1001:duration=$LEN"
declare -A SDR=(
  [clean]="$PATTERN"
  [grainy]="$PATTERN,noise=alls=20:allf=t"
  [motion]="$PATTERN,scroll=h=0.011:v=0.007,noise=alls=4:allf=t"
  [dark]="$PATTERN,lutyuv=y=16+(val-16)/5,noise=alls=5:allf=t"
  [cartoon]="testsrc=size=1920x1080:rate=30000/1001:duration=$LEN"
)
read -r -a KINDS <<<"${KINDS:-clean grainy motion dark cartoon}"
HDR=${HDR:-1}

make_sdr() {
  local out=$DIR/colour-$1-$LEN.mp4
  if [ ! -s "$out" ]; then
    echo "generating $out" >&2
    ff -f lavfi -i "${SDR[$1]}" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$LEN" \
       -c:v libx264 -preset fast -crf 21 -pix_fmt yuv420p "${TAG709[@]}" -c:a aac -b:a 192k "$out.tmp.mp4"
    mv "$out.tmp.mp4" "$out"
  fi
  echo "$out"
}

# 10-bit HEVC of the clean pattern; $1: smpte2084, arib-std-b67 or bt709.
make_hevc() {
  local out=$DIR/colour-hevc-$1-$LEN.mkv vf tags
  if [ "$1" = bt709 ]; then
    vf="format=yuv420p10le"
    tags=("${TAG709[@]}")
  else
    vf="zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=linear:npl=100:p=bt709,format=gbrpf32le,zscale=p=bt2020:t=$1:m=bt2020nc:r=tv:npl=100,format=yuv420p10le"
    tags=(-colorspace bt2020nc -color_primaries bt2020 -color_trc "$1")
  fi
  if [ ! -s "$out" ]; then
    echo "generating $out" >&2
    ff -f lavfi -i "$PATTERN" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$LEN" \
       -vf "$vf" -c:v libx265 -preset fast -x265-params log-level=error:crf=22 "${tags[@]}" -c:a aac -b:a 192k "$out.tmp.mkv"
    mv "$out.tmp.mkv" "$out"
  fi
  echo "$out"
}

# One conversion; prints "wall_s cpu_s" as mclbench measures them.
run() {
  local bin=$1/bench/mclbench/mclbench target=$2 in=$3
  "$bin" --target "$target" -o "$DIR/colour-out.mpg" "$in" 2>/dev/null |
    sed -n 's/.*wall_s=\([0-9.]*\) cpu_s=\([0-9.]*\).*/\1 \2/p'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs builds $1 and $2 on source $4 for target $3, RUNS times each, alternating; prints the
# medians "wallA cpuA wallB cpuB".
pair() {
  local a=$1 b=$2 target=$3 in=$4 i wa=() ca=() wb=() cb=() r
  for ((i = 0; i < RUNS; ++i)); do
    if (( i % 2 == 0 )); then
      r=$(run "$a" "$target" "$in"); wa+=("${r% *}"); ca+=("${r#* }")
      r=$(run "$b" "$target" "$in"); wb+=("${r% *}"); cb+=("${r#* }")
    else
      r=$(run "$b" "$target" "$in"); wb+=("${r% *}"); cb+=("${r#* }")
      r=$(run "$a" "$target" "$in"); wa+=("${r% *}"); ca+=("${r#* }")
    fi
  done
  echo "$(printf '%s\n' "${wa[@]}" | median) $(printf '%s\n' "${ca[@]}" | median) $(printf '%s\n' "${wb[@]}" | median) $(printf '%s\n' "${cb[@]}" | median)"
}

# Pairs of one build: source $3 against source $4.
pair_sources() {
  local bin=$1 target=$2 x=$3 y=$4 i wa=() ca=() wb=() cb=() r
  for ((i = 0; i < RUNS; ++i)); do
    r=$(run "$bin" "$target" "$x"); wa+=("${r% *}"); ca+=("${r#* }")
    r=$(run "$bin" "$target" "$y"); wb+=("${r% *}"); cb+=("${r#* }")
  done
  echo "$(printf '%s\n' "${wa[@]}" | median) $(printf '%s\n' "${ca[@]}" | median) $(printf '%s\n' "${wb[@]}" | median) $(printf '%s\n' "${cb[@]}" | median)"
}

declare -A SRC
for k in "${KINDS[@]}"; do SRC[$k]=$(make_sdr "$k"); done
if [ "$HDR" != 0 ]; then
  PQ=$(make_hevc smpte2084)
  HLG=$(make_hevc arib-std-b67)
  HEVC709=$(make_hevc bt709)
fi

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $RUNS runs each, medians, ${LEN} s of 1080p"
for target in "${TARGETS[@]}"; do
  echo
  echo "$target, SDR sources: old build $OLD against new build $NEW"
  printf '%-10s %9s %9s %8s %9s %9s %8s\n' source old_wall new_wall wall_x old_cpu new_cpu cpu_x
  for k in "${KINDS[@]}"; do
    read -r ow oc nw nc < <(pair "$OLD" "$NEW" "$target" "${SRC[$k]}")
    awk -v k="$k" -v ow="$ow" -v oc="$oc" -v nw="$nw" -v nc="$nc" \
      'BEGIN { printf "%-10s %9.2f %9.2f %8.3f %9.2f %9.2f %8.3f\n", k, ow, nw, nw / ow, oc, nc, nc / oc }'
  done
  [ "$HDR" = 0 ] && continue
  read -r ow oc nw nc < <(pair "$OLD" "$NEW" "$target" "$HEVC709")
  awk -v ow="$ow" -v oc="$oc" -v nw="$nw" -v nc="$nc" \
    'BEGIN { printf "%-10s %9.2f %9.2f %8.3f %9.2f %9.2f %8.3f\n", "hevc-sdr", ow, nw, nw / ow, oc, nc, nc / oc }'

  echo
  echo "$target, new build: HDR against SDR of the same size and codec (10-bit HEVC), and against H.264 (clean)"
  printf '%-10s %9s %9s %8s %9s %9s %8s\n' source sdr_wall hdr_wall wall_x sdr_cpu hdr_cpu cpu_x
  for h in PQ HLG; do
    in=$PQ; [ "$h" = HLG ] && in=$HLG
    read -r sw sc hw hc < <(pair_sources "$NEW" "$target" "$HEVC709" "$in")
    awk -v k="$h/hevc" -v sw="$sw" -v sc="$sc" -v hw="$hw" -v hc="$hc" \
      'BEGIN { printf "%-10s %9.2f %9.2f %8.3f %9.2f %9.2f %8.3f\n", k, sw, hw, hw / sw, sc, hc, hc / sc }'
    read -r sw sc hw hc < <(pair_sources "$NEW" "$target" "${SRC[clean]}" "$in")
    awk -v k="$h/h264" -v sw="$sw" -v sc="$sc" -v hw="$hw" -v hc="$hc" \
      'BEGIN { printf "%-10s %9.2f %9.2f %8.3f %9.2f %9.2f %8.3f\n", k, sw, hw, hw / sw, sc, hc, hc / sc }'
  done
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$DIR/colour-out.mpg"
