#!/bin/bash
# What burning subtitles into the picture costs: the engine (mclbench) and the FFmpeg command line
# (-map for the sound, -vf subtitles=...) each with and without subtitles, on several kinds of
# source, to DVD.
# Usage: bench/subtitles.sh [BUILD_DIR] [SECONDS]
#   BUILD_DIR  where mclbench was built (default: build)
#   SECONDS    length of the generated sources (default: 20)
# SOURCES="clean grainy motion dark cartoon" picks the sources (default: all five).
# REPEAT=n (default 3) runs every job n times, the four jobs of a source taking turns, and
# prints the medians, so that a busy machine weighs on all of them alike.
# Sources are generated once into $BENCH_DIR (default /tmp/framewell-bench): 1280x720 H.264
# in Matroska with an English and a German sound (the German one the default) and an English
# text track with a line on screen three quarters of the time.
set -euo pipefail

BUILD=${1:-build}
LEN=${2:-20}
DIR=${BENCH_DIR:-/tmp/framewell-bench}
MCLBENCH=$BUILD/bench/mclbench/mclbench
REPEAT=${REPEAT:-3}
mkdir -p "$DIR"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

picture() {
  local base="testsrc2=size=1280x720:rate=25:duration=$LEN"
  case $1 in
    clean) echo "$base" ;;
    grainy) echo "$base,noise=alls=14:allf=t+u" ;;
    motion) echo "$base,scroll=horizontal=0.03:vertical=0.01" ;;
    dark) echo "$base,eq=brightness=-0.35:contrast=0.5,noise=alls=4:allf=t" ;;
    cartoon) echo "life=size=320x180:rate=25:mold=10:ratio=0.2:life_color=#ffcc00:death_color=#204080:mold_color=#a02020,trim=duration=$LEN,scale=1280:720:flags=neighbor" ;;
    *) echo "unknown source $1" >&2; exit 2 ;;
  esac
}

make_source() {
  local kind=$1 out=$DIR/subs-$kind-$LEN.mkv
  if [ ! -s "$out" ]; then
    echo "generating $out" >&2
    local srt=$DIR/subs-$LEN.srt
    : >"$srt"
    local i=0 t=0
    while [ "$t" -lt "$LEN" ]; do
      i=$((i + 1))
      printf '%d\n00:00:%02d,000 --> 00:00:%02d,500\nLine %d: où est le café? Größe %d\n\n' "$i" "$t" "$((t + 1))" "$i" "$i" >>"$srt"
      t=$((t + 2))
    done
    # Over a minute the clock above needs minutes: keep the sources under 60 s.
    ff -f lavfi -i "$(picture "$kind")" \
       -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$LEN" \
       -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=$LEN" \
       -i "$srt" -map 0:v -map 1:a -map 2:a -map 3:s \
       -c:v libx264 -preset fast -crf 21 -pix_fmt yuv420p -c:a aac -b:a 128k -c:s srt \
       -metadata:s:a:0 language=eng -metadata:s:a:1 language=deu -disposition:a:0 0 -disposition:a:1 default \
       -metadata:s:s:0 language=eng -disposition:s:0 0 "$out.tmp.mkv" >&2
    mv "$out.tmp.mkv" "$out"
  fi
  echo "$out"
}

# Runs a command; prints its wall time and its CPU time (user + system), in seconds.
measure() {
  local TIMEFORMAT='%R %U %S'
  local t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$t"
}

# The FFmpeg command line: English sound, DVD; with subtitles the subtitles filter on the
# source's picture, as its documentation shows it.
cli_plain() { ff -i "$1" -map 0:v -map 0:a:0 -target ntsc-dvd -aspect 16:9 "$2"; }
cli_subs() {
  # The filter's own syntax: the file name escaped for it (the generated names need none).
  ff -i "$1" -map 0:v -map 0:a:0 -vf "subtitles=filename=$1:si=0" -target ntsc-dvd -aspect 16:9 "$2"
}
mcl_plain() { "$MCLBENCH" --target DVD --quality 0 --audio-track 1 --subtitle-track -1 -o "$2" "$1"; }
mcl_subs() { "$MCLBENCH" --target DVD --quality 0 --audio-track 1 --subtitle-track 1 -o "$2" "$1"; }

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# Wall time is what a user waits; on a machine busy with other work the CPU time is the steadier
# measure of the work itself. Costs are the extra time of the job with subtitles.
printf '%-8s %-9s %-9s %-8s %-9s %-9s %-8s | %-8s %-8s %-8s %-8s %-8s %-8s\n' source cli_plain cli_subs cli_cost mcl_plain mcl_subs mcl_cost \
  cli_cpu0 cli_cpu1 cpu_cost mcl_cpu0 mcl_cpu1 cpu_cost
for kind in ${SOURCES:-clean grainy motion dark cartoon}; do
  src=$(make_source "$kind")
  declare -A times=() cpus=()
  for run in $(seq "$REPEAT"); do
    jobs=(cli_plain cli_subs mcl_plain mcl_subs)
    # The order rotates from run to run.
    for k in 0 1 2 3; do
      job=${jobs[$(((k + run) % 4))]}
      read -r t c < <(measure "$job" "$src" "$DIR/subs-out-$job.mpg")
      times[$job]+="$t "
      cpus[$job]+="$c "
    done
  done
  row=() cpu=()
  for job in cli_plain cli_subs mcl_plain mcl_subs; do
    row+=("$(tr ' ' '\n' <<<"${times[$job]}" | grep . | median)")
    cpu+=("$(tr ' ' '\n' <<<"${cpus[$job]}" | grep . | median)")
  done
  cost() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f%%", (b / a - 1) * 100 }'; }
  printf '%-8s %-9s %-9s %-8s %-9s %-9s %-8s | %-8s %-8s %-8s %-8s %-8s %-8s\n' "$kind" "${row[0]}" "${row[1]}" "$(cost "${row[0]}" "${row[1]}")" \
    "${row[2]}" "${row[3]}" "$(cost "${row[2]}" "${row[3]}")" \
    "${cpu[0]}" "${cpu[1]}" "$(cost "${cpu[0]}" "${cpu[1]}")" "${cpu[2]}" "${cpu[3]}" "$(cost "${cpu[2]}" "${cpu[3]}")"
  unset times cpus
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
