#!/bin/sh
# The reference pipeline of a show with motion: FFmpeg makes one DVD MPEG-2
# stream of the photos, each 5 s with a slow zoom (zoompan, 100 % to 112 %,
# from a 1440 x 1080 copy of the photo) and a 1 s crossfade (xfade) into the
# next within its last second, so every photo keeps its 5 s; dvdauthor makes
# the VIDEO_TS folder. FFmpeg uses the threads it chooses on the cores it may
# use.
#   bench/reference_motion.sh PHOTOS_DIR OUTPUT_DIR [SECONDS [FADE]]
set -e
photos=$1; out=$2; seconds=${3:-5}; fade=${4:-1}
rm -rf "$out"; mkdir -p "$out"
rate=30000/1001
set -- "$photos"/*.jpg
count=$#
inputs=""; graph=""; i=0
for f in "$@"; do
  # Every clip but the last runs on through the fade into the next.
  length=$seconds; [ $i -lt $((count - 1)) ] && length=$((seconds + fade))
  frames=$(echo "$length * 30000 / 1001" | bc)
  inputs="$inputs -i $f"
  graph="$graph[$i:v]scale=1440:1080:force_original_aspect_ratio=decrease,pad=1440:1080:(ow-iw)/2:(oh-ih)/2,"
  graph="${graph}zoompan=z='1+0.12*on/$frames':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=$frames:s=720x480:fps=$rate,"
  graph="${graph}format=yuv420p,setsar=8/9[c$i];"
  i=$((i + 1))
done
last=c0; i=1
while [ $i -lt "$count" ]; do
  graph="$graph[$last][c$i]xfade=transition=fade:duration=$fade:offset=$((i * seconds))[x$i];"
  last=x$i; i=$((i + 1))
done
# shellcheck disable=SC2086
ffmpeg -v error -y $inputs -filter_complex "${graph%;}" -map "[$last]" -target ntsc-dvd -an "$out/video.mpg"
export VIDEO_FORMAT=NTSC
dvdauthor -o "$out/dvd" -t "$out/video.mpg" 2>/dev/null
dvdauthor -o "$out/dvd" -T 2>/dev/null
