#!/usr/bin/env bash
# How full a fitted disc image ends: three 1080p H.264 + AAC sources of different lengths made
# into a DVD image fitted to a typed capacity, against plain conversion at the target's rate;
# once with three sources of the usual kind, once with one of them much harder to compress.
#
#   bench/disc_fit.sh [BUILD_DIR] [CAPACITY] [SECONDS...]
#   defaults: build 120MB 40 60 90
#
# Prints a table: the image's size, its share of the capacity (the fit aims at 97-100 %, never
# over) and the picture rates framewell-cli chose. MODES="fit" runs only the fitted images,
# SETS="hard" only the set with the hard source, HARD_KINDS="grain bars pattern" puts it first,
# QUALITY=high converts at High (two passes for fitted titles). Sources and images live in $BENCH_DIR
# (default a temporary folder, removed at the end unless KEEP=1).
set -euo pipefail

BUILD=${1:-build}
CAP=${2:-120MB}
shift 2 2>/dev/null || shift $#
LENGTHS=("$@")
[ ${#LENGTHS[@]} -eq 0 ] && LENGTHS=(40 60 90)
CLI=$(cd "$BUILD" && pwd)/cli/framewell-cli
[ -x "$CLI" ] || { echo "no $CLI: build framewell-cli first" >&2; exit 2; }
DIR=${BENCH_DIR:-$(mktemp -d)}
[ "${KEEP:-0}" = 1 ] || [ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$DIR"' EXIT

capacity_bytes() {
  python3 - "$1" <<'PY'
import re, sys
m = re.fullmatch(r'(\d+(?:\.\d+)?)\s*(B|KB|MB|GB)?', sys.argv[1].upper())
scale = {'GB': 1e9, 'MB': 1e6, 'KB': 1e3}.get(m.group(2), 1)
print(int(float(m.group(1)) * scale) // 2048 * 2048)
PY
}
CAP_BYTES=$(capacity_bytes "$CAP")

# kind: pattern (moving test pattern), bars (colour bars with a moving counter, easy), grain
# (the pattern under heavy moving noise, hard to compress, like camera noise in the dark).
make_source() {
  local kind=$1 seconds=$2 out=$3 video
  case $kind in
    pattern) video="testsrc2=s=1920x1080:r=30000/1001:d=$seconds" ;;
    bars)    video="testsrc=s=1920x1080:r=30000/1001:d=$seconds" ;;
    grain)   video="testsrc2=s=1920x1080:r=30000/1001:d=$seconds,noise=alls=60:allf=t+u" ;;
  esac
  [ -f "$out" ] || ffmpeg -v error -y -f lavfi -i "$video" -f lavfi -i "sine=f=330:d=$seconds" \
    -c:v libx264 -preset ultrafast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$out"
}

run() { # name mode sources...
  local name=$1 mode=$2; shift 2
  local iso=$DIR/$name-$mode.iso log=$DIR/$name-$mode.log args=()
  [ "$mode" = fit ] && args=(--fit "$CAP")
  args+=(--quality "${QUALITY:-fast}")
  "$CLI" disc --target DVD "${args[@]}" -o "$iso" "$@" >"$log" 2>&1 || { echo "failed: $log" >&2; tail -5 "$log" >&2; return 1; }
  local bytes rates
  bytes=$(stat -c %s "$iso")
  rates=$(grep -o "\(picture at\|corrected to\|again at\) [0-9]* kbit" "$log" | grep -o "[0-9]*" | paste -sd, - || true); rates=${rates:-6000 (own)}
  printf '| %s | %s | %s | %s | %s | %.1f %% | %s |\n' "$name" "$mode" "${QUALITY:-fast}" "$(printf '%s ' "${LENGTHS[@]}")s" \
    "$bytes" "$(echo "$bytes * 100 / $CAP_BYTES" | bc -l)" "$rates"
  rm -f "$iso"
}

kinds_usual=(pattern bars pattern)
read -r -a kinds_hard <<<"${HARD_KINDS:-pattern bars grain}"
usual=() hard=()
for i in "${!LENGTHS[@]}"; do
  make_source "${kinds_usual[$i]:-pattern}" "${LENGTHS[$i]}" "$DIR/usual$i.mp4"
  if [ "${kinds_hard[$i]:-pattern}" = "${kinds_usual[$i]:-pattern}" ]; then
    ln -sfn "usual$i.mp4" "$DIR/hard$i.mp4"
  else
    make_source "${kinds_hard[$i]:-pattern}" "${LENGTHS[$i]}" "$DIR/${kinds_hard[$i]}$i.mp4"
    ln -sfn "${kinds_hard[$i]}$i.mp4" "$DIR/hard$i.mp4"
  fi
  usual+=("$DIR/usual$i.mp4") hard+=("$DIR/hard$i.mp4")
done

echo "capacity $CAP = $CAP_BYTES bytes; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| sources | mode | quality | lengths | ISO bytes | share of capacity | picture rates kbit/s (first, corrections) |"
echo "|---|---|---|---|---|---|---|"
for set in ${SETS:-usual hard}; do
  for mode in ${MODES:-plain fit}; do
    if [ "$set" = usual ]; then run usual "$mode" "${usual[@]}"; else run hard "$mode" "${hard[@]}"; fi
  done
done
