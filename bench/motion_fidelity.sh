#!/bin/sh
# Pan and zoom fidelity as a TV shows it: the RGB PSNR, against the photo
# fitted by a reference Lanczos resize (720 x 480, overscan 0), of the
# decoded frames of a pan-and-zoom disc that show the whole photo: a zoom
# toward a point starts on the whole picture (its first frame, the first I
# picture of its stretch) and a zoom away from one ends on it (its last
# frame, a P picture at the end of a group). Beside them the same frame of
# the disc of stills. Both discs are decoded by FFmpeg and converted to RGB
# as bench/fidelity.sh does. One line per photo and the means.
#   bench/motion_fidelity.sh BUILD_DIR PHOTOS_DIR WORK_DIR [stillmux options]
# PHOTOS_DIR holds 4:3 JPEG photos (landscape) and nothing else.
# e.g. bench/make_photos.sh /tmp/photos12 40 4000 3000 &&
#      bench/motion_fidelity.sh build /tmp/photos12 /tmp/motion-fidelity
set -e
build=$(cd "$1" && pwd); photos=$(cd "$2" && pwd); work=$3
shift 3
options=${*:---player-safe}
rm -rf "$work"; mkdir -p "$work/ref" "$work/motion" "$work/stills"
ls "$photos"/*.jpg > "$work/photos.txt"
k=0
while read -r f; do
  ffmpeg -nostdin -v error -y -i "$f" -vf "format=rgb24,scale=720:480:flags=lanczos+accurate_rnd+full_chroma_int" \
    -pix_fmt rgb24 "$work/ref/$k.png"
  k=$((k + 1))
done < "$work/photos.txt"
count=$k

# Each photo 2 s (60 frames) in one title: photo k is at place k.
"$build/bin/stillmux-cli" --quiet --yes $options --overscan 0 --seconds 2 --motion pan-zoom "$photos" \
  "$work/motion/dvd" >/dev/null
"$build/bin/stillmux-cli" --quiet --yes $options --overscan 0 --seconds 2 "$photos" "$work/stills/dvd" >/dev/null

# Frame 60 k (even k: the zoom's start) or 60 k + 59 (odd k: its end).
frames() {
  ffmpeg -nostdin -v error -y -i "$1/dvd/VTS_01_1.VOB" \
    -vf "select='eq(mod(n\,120)\,0)+eq(mod(n\,120)\,119)',scale=720:480:flags=accurate_rnd+full_chroma_int:in_range=tv:in_h_chr_pos=0:in_v_chr_pos=128" \
    -fps_mode passthrough -pix_fmt rgb24 "$1/%d.png"
}
frames "$work/motion"
frames "$work/stills"

psnr() {
  ffmpeg -nostdin -v info -i "$1" -i "$2" -lavfi "[0][1]psnr" -f null - 2>&1 | sed -n 's/.* average:\([0-9.inf]*\).*/\1/p'
}
printf "%-14s %-6s %10s %10s\n" photo frame "motion dB" "stills dB"
k=0; sumFirst=0; sumLast=0; sumStills=0
while read -r f; do
  a=$(psnr "$work/motion/$((k + 1)).png" "$work/ref/$k.png")
  b=$(psnr "$work/stills/$((k + 1)).png" "$work/ref/$k.png")
  if [ $((k % 2)) -eq 0 ]; then which=first; sumFirst=$(echo "$sumFirst + $a" | bc -l)
  else which=last; sumLast=$(echo "$sumLast + $a" | bc -l); fi
  printf "%-14s %-6s %10s %10s\n" "$(basename "$f")" "$which" "$a" "$b"
  sumStills=$(echo "$sumStills + $b" | bc -l)
  k=$((k + 1))
done < "$work/photos.txt"
firsts=$(((count + 1) / 2)); lasts=$((count / 2))
printf "mean first (I picture) %.2f, last (P picture) %.2f, stills %.2f\n" "$(echo "$sumFirst / $firsts" | bc -l)" \
  "$(echo "$sumLast / ($lasts + ($lasts == 0))" | bc -l)" "$(echo "$sumStills / $count" | bc -l)"
