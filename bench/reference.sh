#!/bin/sh
# The reference pipeline: FFmpeg makes one DVD MPEG-2 stream of the photos
# (2.0 s each, fastest options: DCT-scaled JPEG decoding, bilinear scaling,
# no motion search), dvdauthor makes the VIDEO_TS folder.
#   bench/reference.sh PHOTOS_DIR OUTPUT_DIR
set -e
photos=$1; out=$2
rm -rf "$out"; mkdir -p "$out"
for f in "$photos"/*.jpg; do printf "file '%s'\nduration 2\n" "$f"; done > "$out/list.txt"
printf "file '%s'\n" "$(ls "$photos"/*.jpg | tail -n 1)" >> "$out/list.txt"
ffmpeg -v error -y -lowres 1 -f concat -safe 0 -i "$out/list.txt" \
  -vf "scale=720:480:flags=fast_bilinear,fps=30000/1001,setsar=8/9" \
  -target ntsc-dvd -an -motion_est zero -threads 1 "$out/video.mpg"
export VIDEO_FORMAT=NTSC
dvdauthor -o "$out/dvd" -t "$out/video.mpg" 2>/dev/null
dvdauthor -o "$out/dvd" -T 2>/dev/null
