#!/bin/sh
# The probe's time on a large file whose header states no length (a raw H.264 stream), which
# the probe must read to its end (no decoding) to find its length.
#
#   bench/probe_unstated.sh [BUILD_DIR] [SIZE_MB]
#
# Makes a 10 s 1080p H.264 clip with the ffmpeg command line, copies it (stream copy, no
# encoding) into a raw .h264 stream of about SIZE_MB (default 2048) in $BENCH_DIR (default
# /tmp/framewell-bench), probes it three times through the engine's C interface (mclbench
# --probe: wall and CPU seconds of MclGetFileInfo), and deletes the large file again. The first
# probe reads from the disk unless the file is still in the page cache; all three are printed.
set -eu
BUILD=${1:-build}
SIZE_MB=${2:-2048}
DIR=${BENCH_DIR:-/tmp/framewell-bench}
BENCH="$BUILD/bench/mclbench/mclbench"
mkdir -p "$DIR"
CLIP="$DIR/unstated-clip.mp4"
BIG="$DIR/unstated.h264"
trap 'rm -f "$BIG"' EXIT INT TERM

if [ ! -f "$CLIP" ]; then
    # Grain keeps the rate high, so that few copies make the size.
    ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=10,noise=alls=30:allf=t" \
        -c:v libx264 -preset ultrafast -qp 18 -g 50 "$CLIP"
fi
clip_bytes=$(stat -c %s "$CLIP")
loops=$(( SIZE_MB * 1024 * 1024 / clip_bytes ))
ffmpeg -hide_banner -loglevel error -nostdin -y -stream_loop "$loops" -i "$CLIP" -c copy -f h264 "$BIG"
echo "file: $(stat -c %s "$BIG") bytes, $(( (loops + 1) * 10 )) s of pictures; load: $(uptime | sed 's/.*load average: //')"
for run in 1 2 3; do
    "$BENCH" --probe "$BIG"
done
