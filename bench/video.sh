#!/bin/sh
# The show as an MP4 file: the time of the command line with the video
# beside the disc, of the video alone, of the disc alone, and of FFmpeg
# command lines that make the same MP4 (the photos fitted and padded into
# the same frame, each for the same frames, x264 at the same settings, and
# at the settings of x264's own still-picture tuning with B frames), each on
# the same cores, the runs taken in turn ROUNDS times so that the load of a
# shared machine falls on all of them alike; then the sizes of the MP4s and
# of the disc's VOBs, and the quality of each chapter's first frame.
#   bench/video.sh BUILD [COUNT] [SECONDS] [CORES] [ROUNDS] [WIDTH HEIGHT]
# Needs ffmpeg, libjpeg-turbo-progs (cjpeg), bc and GNU time.
set -e
# Run by itself as the FFmpeg command line (so that time and taskset see
# one program): --ffmpeg LIST FRAMES COUNT OUTPUT X264-PARAMS.
if [ "$1" = --ffmpeg ]; then
  exec ffmpeg -v error -y -f concat -safe 0 -i "$2" \
    -vf "scale=1440:1080:force_original_aspect_ratio=decrease:flags=bicubic,pad=1440:1080:(ow-iw)/2:(oh-ih)/2,fps=30000/1001,format=yuv420p" \
    -c:v libx264 -preset veryfast -tune stillimage -x264-params "$6" -profile:v high -level 4.1 -crf 20 -maxrate 12M \
    -bufsize 24M -g 300 -force_key_frames "expr:eq(mod(n,$3),0)" -colorspace bt709 -color_primaries bt709 \
    -color_trc bt709 -movflags +faststart -frames:v $(($3 * $4)) "$5"
fi
build=${1:-build}; count=${2:-40}; seconds=${3:-5}; cores=${4:-0,1}; rounds=${5:-2}
width=${6:-4000}; height=${7:-3000}
cli="$build/bin/stillmux-cli"
work=${WORK:-/tmp/stillmux-video-bench}
photos="$work/photos-${width}x$height"
"$(dirname "$0")/make_photos.sh" "$photos" "$count" "$width" "$height"
run() {  # run NAME COMMAND...
  name=$1; shift
  /usr/bin/time -f "$name: %e s wall, %U s user, %M KiB peak" taskset -c "$cores" "$@" >/dev/null 2>"$work/$name.log" ||
    { cat "$work/$name.log"; exit 1; }
  echo "$(tail -1 "$work/$name.log")  (load $(cut -d' ' -f1 /proc/loadavg))"
}
# The same frames from FFmpeg: each photo for the same 15-frame VOBUs.
frames=$(echo "$seconds * 2 * 15" | bc | cut -d. -f1)
list="$work/concat.txt"
: > "$list"
for p in "$photos"/*.jpg; do
  printf "file '%s'\nduration %s\n" "$p" "$(echo "scale=6; $frames * 1001 / 30000" | bc)" >> "$list"
done
printf "file '%s'\n" "$p" >> "$list"
same="bframes=0:cabac=0:rc-lookahead=0:mbtree=0"
round=1
while [ "$round" -le "$rounds" ]; do
  echo "round $round"
  rm -rf "$work/disc" "$work/both" "$work/only" "$work"/*.mp4
  run disc-only "$cli" --quiet --yes --seconds "$seconds" "$photos" "$work/disc/VIDEO_TS"
  run disc-and-video "$cli" --quiet --yes --seconds "$seconds" --video "$work/both.mp4" "$photos" "$work/both/VIDEO_TS"
  run video-only "$cli" --quiet --yes --seconds "$seconds" --video-only --video "$work/only.mp4" "$photos" \
    "$work/only/VIDEO_TS"
  run ffmpeg-same-settings sh "$0" --ffmpeg "$list" "$frames" "$count" "$work/ffmpeg.mp4" "$same"
  run ffmpeg-b-frames sh "$0" --ffmpeg "$list" "$frames" "$count" "$work/ffmpeg-b.mp4" "bframes=8:b-adapt=0"
  round=$((round + 1))
done
vobs=$(cat "$work/disc/VIDEO_TS"/VTS_*_[1-9].VOB | wc -c)
echo "sizes: VOBs $vobs bytes, MP4 $(wc -c < "$work/only.mp4") bytes, FFmpeg's MP4s $(wc -c < "$work/ffmpeg.mp4")" \
  "and $(wc -c < "$work/ffmpeg-b.mp4") bytes"
# Each chapter's first frame against FFmpeg's own fit of its photo.
i=0
for p in "$photos"/*.jpg; do
  t=$(echo "scale=6; ($i * $frames + 1) * 1001 / 30000" | bc)
  ffmpeg -hide_banner -nostats -ss "$t" -i "$work/only.mp4" -i "$p" -filter_complex \
    "[0:v]trim=end_frame=1,format=rgb24[a];[1:v]scale=1440:1080:force_original_aspect_ratio=decrease:flags=bicubic,pad=1440:1080:(ow-iw)/2:(oh-ih)/2,format=rgb24[b];[a][b]psnr" \
    -f null - 2>&1 | sed -n 's/.*average:\([0-9.]*\).*/\1/p'
  i=$((i + 1))
done | sort -n | head -1 | sed 's/^/lowest chapter-start PSNR: /;s/$/ dB/'
