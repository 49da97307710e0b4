# Sourced by the benchmark scripts. source1080 DIR SECONDS prints the path of the 1080p H.264 +
# AAC source of SECONDS in DIR, generating it once with the ffmpeg command line: a moving test
# pattern with grain and a tone, so the decoder and encoders have camera-like work.
source1080() {
  local out=$1/src1080-$2.mp4
  if [ ! -s "$out" ]; then
    echo "generating $out" >&2
    ffmpeg -hide_banner -loglevel error -nostdin -y \
      -f lavfi -i "testsrc2=size=1920x1080:rate=30000/1001:duration=$2" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$2" \
      -vf "noise=alls=6:allf=t" -c:v libx264 -preset fast -crf 21 -pix_fmt yuv420p \
      -c:a aac -b:a 192k -ac 2 "$out.tmp.mp4" >&2
    mv "$out.tmp.mp4" "$out"
  fi
  echo "$out"
}
