#!/bin/sh
# The show as an MP4 file: the time of the command line with the video
# beside the disc, of the video alone, and of an FFmpeg command line that
# makes the same MP4 (x264 at the same settings, the photos fitted and
# padded into the same frame), each on the same cores; and the sizes of the
# MP4 and of the disc's VOBs.
#   bench/video.sh BUILD [COUNT] [SECONDS] [CORES]
# Needs ffmpeg, libjpeg-turbo-progs (cjpeg), bc and GNU time.
set -e
build=${1:-build}; count=${2:-40}; seconds=${3:-5}; cores=${4:-0,1}
cli="$build/bin/stillmux-cli"
work=${WORK:-/tmp/stillmux-video-bench}
photos="$work/photos"
"$(dirname "$0")/make_photos.sh" "$photos" "$count" 3000 2000
run() {  # run NAME COMMAND...
  name=$1; shift
  /usr/bin/time -f "$name: %e s wall, %U s user, %M KiB peak" taskset -c "$cores" "$@" >/dev/null 2>"$work/$name.log" ||
    { cat "$work/$name.log"; exit 1; }
  tail -1 "$work/$name.log"
}
rm -rf "$work/disc" "$work/both" "$work/only" "$work"/*.mp4
run disc-only "$cli" --quiet --yes --seconds "$seconds" "$photos" "$work/disc/VIDEO_TS"
run disc-and-video "$cli" --quiet --yes --seconds "$seconds" --video "$work/both.mp4" "$photos" "$work/both/VIDEO_TS"
run video-only "$cli" --quiet --yes --seconds "$seconds" --video-only --video "$work/only.mp4" "$photos" "$work/only/VIDEO_TS"
# The same frames from FFmpeg: each photo for the same 15-frame VOBUs.
frames=$(echo "$seconds * 2 * 15" | bc | cut -d. -f1)
list="$work/concat.txt"
: > "$list"
for p in "$photos"/*.jpg; do
  printf "file '%s'\nduration %s\n" "$p" "$(echo "scale=6; $frames * 1001 / 30000" | bc)" >> "$list"
done
printf "file '%s'\n" "$p" >> "$list"
run ffmpeg ffmpeg -v error -y -f concat -safe 0 -i "$list" \
  -vf "scale=1440:1080:force_original_aspect_ratio=decrease:flags=bicubic,pad=1440:1080:(ow-iw)/2:(oh-ih)/2,fps=30000/1001,format=yuv420p" \
  -c:v libx264 -preset veryfast -tune stillimage -x264-params bframes=8:b-adapt=0 -profile:v high -level 4.1 -crf 20 -maxrate 12M -bufsize 24M \
  -g 300 -force_key_frames "expr:eq(mod(n,$frames),0)" -colorspace bt709 -color_primaries bt709 -color_trc bt709 \
  -movflags +faststart -frames:v $((frames * count)) "$work/ffmpeg.mp4"
vobs=$(cat "$work/disc/VIDEO_TS"/VTS_*_[1-9].VOB | wc -c)
echo "sizes: VOBs $vobs bytes, MP4 $(wc -c < "$work/only.mp4") bytes, FFmpeg's MP4 $(wc -c < "$work/ffmpeg.mp4") bytes"
