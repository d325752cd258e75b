#!/bin/sh
# Stillmux against FFmpeg + dvdauthor (bench/reference.sh) on the same
# photos and machine, pinned to 1 and to 2 cores, alternating run by run.
#   bench/compare.sh [BUILD_DIR] [RUNS]
set -e
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${2:-3}
work=${TMPDIR:-/tmp}/stillmux-bench
command -v dvdauthor >/dev/null || { echo "needs dvdauthor (apt-get install dvdauthor)"; exit 1; }
bench/make_photos.sh "$work/photos" 20 3000 2000
bench/make_photos.sh "$work/photos4032" 20 4032 3024

measure() {  # set cores tool command...: prints one table row
  set_=$1; cores=$2; tool=$3; shift 3
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" taskset -c "$cores" "$@" >/dev/null 2>"$work/err.txt" ||
    { cat "$work/err.txt"; exit 1; }
  read -r wall user sys peak < "$work/time.txt"
  ratio=""
  [ "$tool" = stillmux ] && ratio=$(echo "scale=2; $reference / $wall" | bc)
  [ "$tool" != stillmux ] && reference=$wall
  printf "%-11s %-5s %-17s %7s %7s %9s %6s\n" "$set_" "$cores" "$tool" "$wall" "$(echo "$user + $sys" | bc)" "$peak" "$ratio"
}

printf "%-11s %-5s %-17s %7s %7s %9s %6s\n" set cores tool wall_s cpu_s peak_KiB ratio
for set_ in photos photos4032; do
  for cores in 0 0-1; do
    n=1; [ "$cores" = "0-1" ] && n=2
    i=0
    while [ "$i" -lt "$runs" ]; do
      measure "$set_" "$cores" ffmpeg+dvdauthor bench/reference.sh "$work/$set_" "$work/ref"
      rm -rf "$work/ours"
      measure "$set_" "$cores" stillmux "$build/bin/stillmux-cli" --quiet --yes --seconds 2 --workers "$n" \
        "$work/$set_" "$work/ours/VIDEO_TS"
      i=$((i + 1))
    done
  done
done
