#!/bin/bash
# Where the time of a rotated 10-bit HLG HEVC phone clip to AVI goes: the engine (OLD build and
# NEW build) against the ffmpeg command line, plain (which leaves HLG's picture values as they
# are, read as SDR) and with the engine's own tone mapping spelled out.
# Usage: bench/hdr_avi.sh [OLD_BUILD_DIR] [NEW_BUILD_DIR] [SECONDS]
#   OLD_BUILD_DIR  default /work/main/build; NEW_BUILD_DIR default build; SECONDS default 3
# RUNS=n (default 3) runs every job n times, taking turns; medians of wall and CPU time
# (user + system) are printed, with the load average before and after. The source (1080p
# portrait phone clip: stored landscape, turned 90 degrees by its display matrix) is made once
# in $BENCH_DIR (default /tmp/framewell-bench) with the ffmpeg command line and libx265.
set -euo pipefail

OLD=${1:-/work/main/build}
NEW=${2:-build}
LEN=${3:-3}
RUNS=${RUNS:-3}
DIR=${BENCH_DIR:-/tmp/framewell-bench}
mkdir -p "$DIR"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

SRC=$DIR/hdr-hlg-rotated-$LEN.mp4
if [ ! -s "$SRC" ]; then
  echo "generating $SRC" >&2
  ff -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$LEN" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$LEN" \
     -vf "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=linear:npl=100:p=bt709,format=gbrpf32le,zscale=p=bt2020:t=arib-std-b67:m=bt2020nc:r=tv:npl=100,format=yuv420p10le" \
     -c:v libx265 -preset ultrafast -x265-params log-level=error -colorspace bt2020nc -color_primaries bt2020 -color_trc arib-std-b67 \
     -c:a aac "$SRC.plain.mp4"
  ff -i "$SRC.plain.mp4" -c copy -metadata:s:v:0 rotate=90 "$SRC.tmp.mp4"
  rm -f "$SRC.plain.mp4"
  mv "$SRC.tmp.mp4" "$SRC"
fi

TONEMAP="transpose=clock,zscale=w=1080:h=1920:f=lanczos:tin=arib-std-b67:pin=bt2020:min=bt2020nc:rin=tv:t=linear:p=bt709:npl=100,format=gbrpf32le,tonemap=tonemap=mobius:param=0.5:desat=0:peak=10,zscale=t=bt709:p=bt709:m=bt709:r=tv:d=error_diffusion,format=yuv420p"
declare -A JOBS=(
  [engine-old]="env QT_QPA_PLATFORM=offscreen $OLD/bench/mclbench/mclbench --target AVI -o $DIR/hdr-old.avi $SRC"
  [engine-new]="env QT_QPA_PLATFORM=offscreen $NEW/bench/mclbench/mclbench --target AVI -o $DIR/hdr-new.avi $SRC"
  [cli-plain]="ffmpeg -hide_banner -loglevel error -nostdin -y -i $SRC -c:v mpeg4 -c:a libmp3lame $DIR/hdr-cli.avi"
  [cli-tonemap]="ffmpeg -hide_banner -loglevel error -nostdin -y -noautorotate -i $SRC -vf $TONEMAP -c:v mpeg4 -c:a libmp3lame $DIR/hdr-cli-tm.avi"
)
ORDER=(engine-old engine-new cli-plain cli-tonemap)
OUT=$DIR/hdr-runs.txt
: >"$OUT"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < RUNS; ++r)); do
  for ((i = 0; i < ${#ORDER[@]}; ++i)); do
    job=${ORDER[$(((i + r) % ${#ORDER[@]}))]}
    /usr/bin/time -f "$job %e %U %S" -a -o "$OUT" ${JOBS[$job]} >/dev/null 2>&1
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %8s %8s\n' job wall_s cpu_s
for job in "${ORDER[@]}"; do
  wall=$(awk -v j="$job" '$1 == j { print $2 }' "$OUT" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  cpu=$(awk -v j="$job" '$1 == j { print $3 + $4 }' "$OUT" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  printf "%-12s %8.2f %8.2f\n" "$job" "$wall" "$cpu"
done
