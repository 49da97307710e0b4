#!/bin/bash
# A fitted DVD title 720 against 352 wide at low rates, the engine at Fast and High, on the
# kinds of source bench/high_quality.sh makes. The 352-wide output is scaled back to 720 with
# lanczos (its display size) before it is scored, so both are compared at the same size against
# the same reference (the source scaled with lanczos to 720x480, in BT.601).
#
# Usage: bench/half_width.sh BUILD_720 BUILD_352 [SECONDS]
#   BUILD_720  a build whose DVD titles stay 720 wide at these rates (the branch's parent)
#   BUILD_352  a build whose fitted DVD titles are 352 wide at any rate (the one-line change
#              in bench/README.md, "Half width", in makePlan after the fitted rate is set)
# RATES="..."  fitted video rates in bit/s (default: 1500000 2000000 2500000)
# KINDS="..."  as bench/high_quality.sh (default: cartoon grain dark motion text cuts)
set -euo pipefail
B720=${1:?usage: bench/half_width.sh BUILD_720 BUILD_352 [SECONDS]}
B352=${2:?usage: bench/half_width.sh BUILD_720 BUILD_352 [SECONDS]}
LEN=${3:-4}
read -r -a RATES <<<"${RATES:-1500000 2000000 2500000}"
read -r -a KINDS <<<"${KINDS:-cartoon grain dark motion text cuts}"
DIR=${BENCH_DIR:-/tmp/framewell-bench}
HERE=$(cd "$(dirname "$0")" && pwd)
matrix="colorspace=ispace=bt709:space=bt470bg:iprimaries=bt709:primaries=bt709:itrc=bt709:trc=bt709:irange=tv:range=tv"

score() {
  ffmpeg -hide_banner -nostdin -i "$2" -i "$1" -filter_complex \
    "[0:v]settb=AVTB,setpts=N,scale=720:480:flags=lanczos,setsar=1,format=yuv420p,split[a][b];[1:v]settb=AVTB,setpts=N,scale=720:480:flags=lanczos,format=yuv420p,$matrix,setsar=1,format=yuv420p,split[r1][r2];[a][r1]ssim;[b][r2]psnr" \
    -f null - 2>&1 | awk '/SSIM/ { for (i = 1; i <= NF; i++) if ($i ~ /^All:/) { sub("All:", "", $i); s = $i } }
                         /PSNR/ { for (i = 1; i <= NF; i++) if ($i ~ /^average:/) { sub("average:", "", $i); p = $i } }
                         END { printf "%s %s\n", p, s }'
}

echo "# $(date -u '+%F %T') UTC, $(nproc) cores, $LEN s sources, load $(uptime | sed 's/.*load average: //')"
printf '%-8s %7s %-4s %8s %7s %8s %7s %8s %8s\n' kind rate q psnr720 ssim720 psnr352 ssim352 d_psnr d_ssim
for kind in "${KINDS[@]}"; do
  # high_quality.sh makes the source (a run of one job of it, with its own naming)
  src=$DIR/hq-$kind-$LEN.mp4
  [ -s "$src" ] || KINDS=$kind WHO=target "$HERE/high_quality.sh" "$B720" "$B720" "$LEN" DVD >/dev/null
  for rate in "${RATES[@]}"; do
    for q in 0 1; do
      a=$DIR/half-$kind-$rate-$q-720.mpg b=$DIR/half-$kind-$rate-$q-352.mpg
      "$B720/bench/mclbench/mclbench" --target DVD --quality $q --rate "$rate" -o "$a" "$src" >/dev/null 2>&1
      "$B352/bench/mclbench/mclbench" --target DVD --quality $q --rate "$rate" -o "$b" "$src" >/dev/null 2>&1
      [ "$(ffprobe -v error -select_streams v:0 -show_entries stream=width -of default=nw=1:nk=1 "$b" | head -n 1)" = 352 ] || { echo "$b is not 352 wide" >&2; exit 1; }
      read -r p1 s1 < <(score "$src" "$a")
      read -r p2 s2 < <(score "$src" "$b")
      printf '%-8s %7s %-4s %8.2f %7.4f %8.2f %7.4f %+8.2f %+8.4f\n' "$kind" "$rate" "$([ $q = 1 ] && echo High || echo Fast)" \
        "$p1" "$s1" "$p2" "$s2" "$(awk -v a="$p2" -v b="$p1" 'BEGIN { print a - b }')" "$(awk -v a="$s2" -v b="$s1" 'BEGIN { print a - b }')"
    done
  done
done
