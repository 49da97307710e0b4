#!/bin/bash
# What keeping subtitle tracks as DVD subpicture streams costs against the conversion itself:
# the engine (mclbench) to DVD without streams, with the source's two text tracks as two
# streams, and, for the muxer's memory, with one stream whose only line is at the very end.
# Usage: bench/subtitle_streams.sh [BUILD_DIR] [SECONDS]
#   BUILD_DIR  where mclbench was built (default: build)
#   SECONDS    length of the generated source (default: 60)
# REPEAT=n (default 3) runs every job n times, taking turns, and prints the medians.
# The source is generated once into $BENCH_DIR (default /tmp/framewell-bench): 1280x720 H.264
# in Matroska with a German and an English text track, a line every two seconds in each, and
# a third track with a single line in the last two seconds.
set -euo pipefail

BUILD=${1:-build}
LEN=${2:-60}
DIR=${BENCH_DIR:-/tmp/framewell-bench}
MCLBENCH=$BUILD/bench/mclbench/mclbench
REPEAT=${REPEAT:-3}
mkdir -p "$DIR"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

clock() { printf '%02d:%02d:%02d,%03d' $(($1 / 3600000)) $(($1 / 60000 % 60)) $(($1 / 1000 % 60)) $(($1 % 1000)); }

src=$DIR/streams-$LEN.mkv
if [ ! -s "$src" ]; then
  echo "generating $src" >&2
  : >"$DIR/streams-de.srt"
  : >"$DIR/streams-en.srt"
  i=0
  for ((t = 0; t + 1 < LEN; t += 2)); do
    i=$((i + 1))
    printf '%d\n%s --> %s\nZeile %d: Größe, Straße und Übermut\n\n' "$i" "$(clock $((t * 1000)))" "$(clock $((t * 1000 + 1500)))" "$i" >>"$DIR/streams-de.srt"
    printf '%d\n%s --> %s\nLine %d: où est le café?\n\n' "$i" "$(clock $((t * 1000)))" "$(clock $((t * 1000 + 1500)))" "$i" >>"$DIR/streams-en.srt"
  done
  printf '1\n%s --> %s\nThe only line, at the end\n\n' "$(clock $(((LEN - 2) * 1000)))" "$(clock $(((LEN - 1) * 1000)))" >"$DIR/streams-end.srt"
  ff -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=$LEN" \
     -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$LEN" \
     -i "$DIR/streams-de.srt" -i "$DIR/streams-en.srt" -i "$DIR/streams-end.srt" \
     -map 0:v -map 1:a -map 2:s -map 3:s -map 4:s \
     -c:v libx264 -preset fast -crf 21 -pix_fmt yuv420p -c:a aac -b:a 128k -c:s srt \
     -metadata:s:s:0 language=deu -metadata:s:s:1 language=eng -metadata:s:s:2 language=eng "$src.tmp.mkv" >&2
  mv "$src.tmp.mkv" "$src"
fi

# mclbench's own report ("frames=... cpu_s=X ... peak_rss_mb=Y") as "X Y".
run() {
  local out=$DIR/streams-out-$1.vob
  shift
  "$MCLBENCH" --target DVD --tv PAL --quality 0 --subtitle-track -1 "$@" -o "$out" "$src" |
    awk '{ for (i = 1; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == "cpu_s") c = kv[2]; if (kv[1] == "peak_rss_mb") m = kv[2] } } END { print c, m }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A cpus=() peaks=()
jobs=(none two end)
for r in $(seq "$REPEAT"); do
  for k in 0 1 2; do
    job=${jobs[$(((k + r) % 3))]}
    case $job in
      none) read -r c m < <(run none) ;;
      two) read -r c m < <(run two --subtitle-streams 1,2) ;;
      end) read -r c m < <(run end --subtitle-streams 3) ;;
    esac
    cpus[$job]+="$c "
    peaks[$job]+="$m "
  done
done
printf '%-32s %-10s %-10s %-10s\n' job cpu_s cost peak_MB
base=$(tr ' ' '\n' <<<"${cpus[none]}" | grep . | median)
for job in none two end; do
  c=$(tr ' ' '\n' <<<"${cpus[$job]}" | grep . | median)
  m=$(tr ' ' '\n' <<<"${peaks[$job]}" | grep . | median)
  case $job in none) name="DVD, no streams" ;; two) name="DVD, 2 text streams" ;; end) name="DVD, 1 stream, one line at end" ;; esac
  printf '%-32s %-10s %-10s %-10s\n' "$name" "$c" "$(awk -v a="$base" -v b="$c" 'BEGIN { printf "%+.1f%%", (b / a - 1) * 100 }')" "$m"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
