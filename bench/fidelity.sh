#!/bin/sh
# Picture fidelity as a TV shows it: the RGB PSNR of each decoded disc frame
# against the photo fitted by a reference Lanczos resize (padded to 4:3,
# 720 x 480, overscan 0), for the player-safe disc and, side by side, for the
# FFmpeg + dvdauthor recipe (ffmpeg -target ntsc-dvd of each photo with a
# Lanczos scale, then dvdauthor). Both discs are decoded by FFmpeg and
# converted to RGB the same way (BT.601, TV levels). One line per photo and
# the means.
#
# The reference is made from the photo as RGB (as a viewer shows it).
# REFERENCE=yuv makes it from the JPEG's own YCbCr instead, as FFmpeg does by
# default: its pad of a 4:2:0 picture by an odd number of rows (a 3:2 photo
# padded to 4:3) moves the chroma a row against the luma, and the recipe,
# padded the same way, shares that shift.
#   bench/fidelity.sh BUILD_DIR PHOTOS_DIR WORK_DIR [stillmux options]
# PHOTOS_DIR holds JPEG photos of one size and nothing else (the recipe's
# stream has one frame size; stillmux takes every picture of the folder).
# e.g. bench/make_photos.sh /tmp/photos 12 3000 2000 &&
#      bench/fidelity.sh build /tmp/photos /tmp/fidelity
set -e
build=$(cd "$1" && pwd); photos=$(cd "$2" && pwd); work=$3
shift 3
options=${*:---player-safe}
rm -rf "$work"; mkdir -p "$work/ref" "$work/ours" "$work/recipe"
ls "$photos"/*.jpg > "$work/photos.txt"
pad="pad=w='max(iw,trunc(ih*4/3))':h='max(ih,trunc(iw*3/4))':x='(ow-iw)/2':y='(oh-ih)/2'"
first="format=rgb24,"
[ "${REFERENCE:-rgb}" = yuv ] && first=""
k=0
while read -r f; do
  # The reference: the padded photo, Lanczos to 720 x 480, in RGB.
  ffmpeg -nostdin -v error -y -i "$f" -vf "$first$pad,scale=720:480:flags=lanczos+accurate_rnd+full_chroma_int" \
    -pix_fmt rgb24 "$work/ref/$k.png"
  k=$((k + 1))
done < "$work/photos.txt"
count=$k

# Ours: one title of the photos, 1 s each (30 frames), no overscan margin.
"$build/bin/stillmux-cli" --quiet --yes $options --overscan 0 --seconds 1 "$photos" "$work/ours/dvd" >/dev/null

# The recipe: each photo 30 frames of a Lanczos-scaled DVD stream, then dvdauthor.
for f in $(cat "$work/photos.txt"); do printf "file '%s'\nduration 1.001\n" "$f"; done > "$work/recipe/list.txt"
printf "file '%s'\n" "$(tail -n 1 "$work/photos.txt")" >> "$work/recipe/list.txt"
ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$work/recipe/list.txt" \
  -vf "$pad,scale=720:480:flags=lanczos,fps=30000/1001,setsar=8/9" -target ntsc-dvd -an "$work/recipe/video.mpg"
VIDEO_FORMAT=NTSC dvdauthor -o "$work/recipe/dvd" -t "$work/recipe/video.mpg" 2>/dev/null
VIDEO_FORMAT=NTSC dvdauthor -o "$work/recipe/dvd" -T 2>/dev/null

# The middle frame of each photo's second, as RGB, as a TV shows it: TV
# levels, BT.601, and the chroma where MPEG-2 4:2:0 puts it (on the left luma
# column of its pair, between its two lines), which both streams declare
# (chroma_location left); FFmpeg 5's scale would otherwise take the centre.
frames() {
  vob=$(ls "$1"/VIDEO_TS/VTS_01_1.VOB "$1"/VTS_01_1.VOB 2>/dev/null | head -n 1)
  ffmpeg -nostdin -v error -y -i "$vob" -vf "select='eq(mod(n\,30)\,15)',scale=720:480:flags=accurate_rnd+full_chroma_int:in_range=tv:in_h_chr_pos=0:in_v_chr_pos=128" \
    -fps_mode passthrough -pix_fmt rgb24 "$2/%d.png"
}
frames "$work/ours/dvd" "$work/ours"
frames "$work/recipe/dvd" "$work/recipe"

psnr() {
  ffmpeg -nostdin -v info -i "$1" -i "$2" -lavfi "[0][1]psnr" -f null - 2>&1 | sed -n 's/.* average:\([0-9.inf]*\).*/\1/p'
}
printf "%-14s %10s %10s\n" photo "ours dB" "recipe dB"
k=0; sumOurs=0; sumRecipe=0
while read -r f; do
  a=$(psnr "$work/ours/$((k + 1)).png" "$work/ref/$k.png")
  b=$(psnr "$work/recipe/$((k + 1)).png" "$work/ref/$k.png")
  printf "%-14s %10s %10s\n" "$(basename "$f")" "$a" "$b"
  sumOurs=$(echo "$sumOurs + $a" | bc -l); sumRecipe=$(echo "$sumRecipe + $b" | bc -l)
  k=$((k + 1))
done < "$work/photos.txt"
printf "%-14s %10.2f %10.2f\n" mean "$(echo "$sumOurs / $count" | bc -l)" "$(echo "$sumRecipe / $count" | bc -l)"
