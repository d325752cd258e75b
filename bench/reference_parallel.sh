#!/bin/sh
# The reference pipeline photo by photo: one single-threaded FFmpeg per
# photo, as many at a time as JOBS (default: the cores this shell may use),
# each making a 2.0 s DVD MPEG-2 segment with the fast options of
# reference.sh (DCT-scaled JPEG decoding, bilinear scaling, no motion
# search); dvdauthor then makes one title of the segments in order.
#   bench/reference_parallel.sh PHOTOS_DIR OUTPUT_DIR [JOBS]
set -e
photos=$1; out=$2; jobs=${3:-$(nproc)}
rm -rf "$out"; mkdir -p "$out/seg"
# One decoded frame per photo, repeated for 2.0 s (60 frames at 30000/1001).
ls "$photos"/*.jpg | xargs -P "$jobs" -I{} sh -c '
  name=$(basename "$1" .jpg)
  ffmpeg -v error -y -lowres 1 -i "$1" \
    -vf "scale=720:480:flags=fast_bilinear,setsar=8/9,fps=30000/1001,tpad=stop_mode=clone:stop_duration=2" \
    -frames:v 60 -target ntsc-dvd -an -motion_est zero -threads 1 "$0/seg/$name.mpg"' "$out" {}
export VIDEO_FORMAT=NTSC
dvdauthor -o "$out/dvd" -t $(ls "$out"/seg/*.mpg) 2>/dev/null
dvdauthor -o "$out/dvd" -T 2>/dev/null
