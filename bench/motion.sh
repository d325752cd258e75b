#!/bin/sh
# Transitions and pan and zoom: 40 photos of 4000 x 3000 (12 MP) at 5 s,
# with Stillmux and with an FFmpeg zoompan + xfade script into
# -target ntsc-dvd and dvdauthor (bench/reference_motion.sh), each pinned
# with taskset to 2 cores and to all cores, in one run:
#   stillmux           the plain show (stills)
#   stillmux-fade      1 s crossfades
#   stillmux-motion    1 s crossfades and pan and zoom
#   ffmpeg-motion      the FFmpeg script's show of the same kind
#   bench/motion.sh [BUILD_DIR] [RUNS]
# Prints one row per run (wall, user, system seconds, peak KiB), then the
# medians per tool and cores, and the ratios: ffmpeg-motion / stillmux-motion
# (goal 5 at 2 cores) and stillmux-fade / stillmux (goal at most 2).
set -e
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${2:-1}
work=${TMPDIR:-/tmp}/stillmux-bench
for tool in dvdauthor ffmpeg cjpeg bc taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool (dvdauthor, ffmpeg, libjpeg-turbo-progs, bc, time)"; exit 1; }
done
bench/make_photos.sh "$work/photos12" 40 4000 3000
last=$(($(nproc) - 1))
rows=$work/motion-rows.txt
: > "$rows"

measure() {  # cores tool command...
  cores=$1; tool=$2; shift 2
  rm -rf "$work/motion-out"
  sync
  /usr/bin/time -f "%e %U %S %M" -o "$work/motion-time.txt" taskset -c "$cores" "$@" >/dev/null
  echo "$cores $tool $(cat "$work/motion-time.txt")" | tee -a "$rows"
}

run=0
while [ $run -lt "$runs" ]; do
  for cores in 0-1 "0-$last"; do
    measure "$cores" stillmux "$build/bin/stillmux-cli" --quiet --yes --seconds 5 \
      "$work/photos12" "$work/motion-out/VIDEO_TS"
    measure "$cores" stillmux-fade "$build/bin/stillmux-cli" --quiet --yes --seconds 5 --transition crossfade \
      "$work/photos12" "$work/motion-out/VIDEO_TS"
    measure "$cores" stillmux-motion "$build/bin/stillmux-cli" --quiet --yes --seconds 5 --transition crossfade \
      --motion pan-zoom "$work/photos12" "$work/motion-out/VIDEO_TS"
    measure "$cores" ffmpeg-motion bench/reference_motion.sh "$work/photos12" "$work/motion-out" 5 1
  done
  run=$((run + 1))
done

echo
echo "medians (wall s): cores tool"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for cores in 0-1 "0-$last"; do
  for tool in stillmux stillmux-fade stillmux-motion ffmpeg-motion; do
    m=$(awk -v c="$cores" -v t="$tool" '$1 == c && $2 == t { print $3 }' "$rows" | median)
    eval "m_$(echo "$tool" | tr - _)=$m"
    echo "$cores $tool $m"
  done
  echo "$cores ffmpeg-motion / stillmux-motion: $(echo "scale=2; $m_ffmpeg_motion / $m_stillmux_motion" | bc)"
  echo "$cores stillmux-fade / stillmux: $(echo "scale=2; $m_stillmux_fade / $m_stillmux" | bc)"
done
