#!/bin/sh
# A moving show as an MP4 file: 40 photos of 4000 x 3000 (12 MP) at 5 s with
# 1 s crossfades and pan and zoom, 4:3 1440 x 1080 at 29.97 Hz, made by
# Stillmux (the video alone, and the video beside the disc) and by an FFmpeg
# command line that makes the same MP4: each photo padded to 4:3 at twice
# the frame's size, zoompan from 100 % to 112 % over its time, xfade into
# the next over its last second, into libx264 at the writer's settings
# (veryfast, High 4.1, CRF 20 under a 12 Mbit/s cap, no B frames, CAVLC,
# no scene cuts, a keyframe at each picture's start, BT.709, +faststart).
# Then the plain show of stills both ways (bench/video.sh's FFmpeg line).
# The runs are taken in turn, ROUNDS times, pinned with taskset to 2 cores
# and to all cores, so that a shared machine's load falls on all alike.
#   [CORES2=a,b] bench/video_motion.sh [BUILD_DIR] [ROUNDS] [COUNT]
# Needs ffmpeg, libjpeg-turbo-progs (cjpeg), bc, taskset and GNU time.
set -e
cd "$(dirname "$0")/.."
build=${1:-build}; rounds=${2:-1}; count=${3:-40}
work=${TMPDIR:-/tmp}/stillmux-video-motion
cli="$build/bin/stillmux-cli"
bench/make_photos.sh "$work/photos12-$count" "$count" 4000 3000
photos="$work/photos12-$count"
rate=30000/1001
seconds=5; fade=1
frames=$((seconds * 2 * 15))  # a picture's frames: its ten 15-frame VOBUs
x264="bframes=0:cabac=0:rc-lookahead=0:mbtree=0:scenecut=0"
common="-c:v libx264 -preset veryfast -tune stillimage -x264-params $x264 -profile:v high -level 4.1 -crf 20 \
 -maxrate 12M -bufsize 24M -g 300 -colorspace bt709 -color_primaries bt709 -color_trc bt709 -movflags +faststart"

# The FFmpeg show with motion, as one script (so time and taskset see one program).
script="$work/ffmpeg-motion.sh"
{
  echo "#!/bin/sh"
  printf 'exec ffmpeg -v error -y'
  for f in "$photos"/*.jpg; do printf ' -i %s' "$f"; done
  printf ' -filter_complex "'
  i=0
  for f in "$photos"/*.jpg; do
    length=$frames; [ $i -lt $((count - 1)) ] && length=$((frames + fade * 30))
    printf '[%d:v]scale=2880:2160:force_original_aspect_ratio=decrease:flags=bicubic,pad=2880:2160:(ow-iw)/2:(oh-ih)/2,' $i
    printf "zoompan=z='1+0.12*on/%d':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=%d:s=1440x1080:fps=%s,format=yuv420p[c%d];" \
      $length $length $rate $i
    i=$((i + 1))
  done
  last=c0; i=1
  while [ $i -lt "$count" ]; do
    offset=$(echo "scale=6; $i * $frames * 1001 / 30000" | bc)
    printf '[%s][c%d]xfade=transition=fade:duration=%s:offset=%s[x%d];' $last $i "$(echo "scale=6; $fade * 30 * 1001 / 30000" | bc)" "$offset" $i
    last=x$i; i=$((i + 1))
  done
  printf '[%s]format=yuv420p[out]" -map "[out]" %s -force_key_frames "expr:eq(mod(n,%d),0)" -an "$1"\n' $last "$common" $frames
} > "$script"

# The FFmpeg show of stills: bench/video.sh's concat line.
list="$work/concat.txt"
: > "$list"
for p in "$photos"/*.jpg; do
  printf "file '%s'\nduration %s\n" "$p" "$(echo "scale=6; $frames * 1001 / 30000" | bc)" >> "$list"
done
printf "file '%s'\n" "$p" >> "$list"
stills="$work/ffmpeg-stills.sh"
cat > "$stills" <<EOS
#!/bin/sh
exec ffmpeg -v error -y -f concat -safe 0 -i "$list" \
 -vf "scale=1440:1080:force_original_aspect_ratio=decrease:flags=bicubic,pad=1440:1080:(ow-iw)/2:(oh-ih)/2,fps=$rate,format=yuv420p" \
 $common -force_key_frames "expr:eq(mod(n,$frames),0)" -frames:v $((frames * count)) -an "\$1"
EOS

rows="$work/rows.txt"
: > "$rows"
measure() {  # cores name command...
  cores=$1; name=$2; shift 2
  rm -rf "$work/out" "$work"/out.mp4
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" taskset -c "$cores" "$@" >/dev/null 2>"$work/$name.log" ||
    { cat "$work/$name.log"; exit 1; }
  echo "$cores $name $(cat "$work/time.txt") load $(cut -d' ' -f1 /proc/loadavg)" | tee -a "$rows"
}
last=$(($(nproc) - 1))
two=${CORES2:-0-1}  # the two cores (other work pinned to 0-1 on a shared machine: choose others)
motion="--transition crossfade --motion pan-zoom"
round=1
while [ "$round" -le "$rounds" ]; do
  for cores in "$two" "0-$last"; do
    # shellcheck disable=SC2086
    measure "$cores" motion-video-only "$cli" --quiet --yes --seconds $seconds $motion --video-only \
      --video "$work/out.mp4" "$photos" "$work/out/VIDEO_TS"
    measure "$cores" motion-ffmpeg sh "$script" "$work/out.mp4"
    # shellcheck disable=SC2086
    measure "$cores" motion-disc-and-video "$cli" --quiet --yes --seconds $seconds $motion \
      --video "$work/out.mp4" "$photos" "$work/out/VIDEO_TS"
    measure "$cores" stills-video-only "$cli" --quiet --yes --seconds $seconds --video-only \
      --video "$work/out.mp4" "$photos" "$work/out/VIDEO_TS"
    measure "$cores" stills-ffmpeg sh "$stills" "$work/out.mp4"
  done
  round=$((round + 1))
done
echo
echo "medians (wall s): cores name"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for cores in "$two" "0-$last"; do
  for name in motion-video-only motion-disc-and-video motion-ffmpeg stills-video-only stills-ffmpeg; do
    echo "$cores $name $(awk -v c="$cores" -v n="$name" '$1 == c && $2 == n { print $3 }' "$rows" | median)"
  done
done
