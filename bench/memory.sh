#!/bin/sh
# Peak memory of stillmux-cli by the number of workers on 20 photos of
# 3000 x 2000 (and the night set of 4000 x 3000), and what each worker adds
# from one count to the next. With as many workers as photos or nearly, the
# workers' peaks no longer coincide and the last step shows less.
#   bench/memory.sh [BUILD_DIR] [WORKER_COUNTS]
set -e
cd "$(dirname "$0")/.."
build=${1:-build-bench}
counts=${2:-1 2 4 8 16}
work=${TMPDIR:-/tmp}/stillmux-bench
bench/make_photos.sh "$work/photos" 20 3000 2000
bench/make_photos.sh "$work/night" 20 4000 3000 night
printf "%-8s %8s %8s %10s %12s\n" set workers wall_s peak_MiB MiB_a_worker
for set_ in photos night; do
  last=""; lastN=""
  for n in $counts; do
    rm -rf "$work/mem"
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$build/bin/stillmux-cli" --quiet --yes --seconds 2 --workers "$n" \
      "$work/$set_" "$work/mem/VIDEO_TS" >/dev/null
    read -r wall peak < "$work/time.txt"
    step=""
    [ -n "$last" ] && step=$(( (peak - last) / 1024 / (n - lastN) ))
    printf "%-8s %8s %8s %10s %12s\n" "$set_" "$n" "$wall" "$((peak / 1024))" "$step"
    last=$peak; lastN=$n
  done
done
