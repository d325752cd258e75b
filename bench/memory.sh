#!/bin/sh
# Peak memory of stillmux-cli by the number of workers on 20 photos of
# 3000 x 2000 (and the night set of 4000 x 3000), and what one worker adds:
# (peak at the most workers - peak at one) / (workers - 1).
#   bench/memory.sh [BUILD_DIR] [WORKER_COUNTS]
set -e
cd "$(dirname "$0")/.."
build=${1:-build-bench}
counts=${2:-1 2 4 8 16}
work=${TMPDIR:-/tmp}/stillmux-bench
bench/make_photos.sh "$work/photos" 20 3000 2000
bench/make_photos.sh "$work/night" 20 4000 3000 night
printf "%-8s %8s %8s %10s\n" set workers wall_s peak_MiB
for set_ in photos night; do
  first=""; n=""; peak=""
  for n in $counts; do
    rm -rf "$work/mem"
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$build/bin/stillmux-cli" --quiet --yes --seconds 2 --workers "$n" \
      "$work/$set_" "$work/mem/VIDEO_TS" >/dev/null
    read -r wall peak < "$work/time.txt"
    printf "%-8s %8s %8s %10s\n" "$set_" "$n" "$wall" "$((peak / 1024))"
    [ -z "$first" ] && first=$peak && firstN=$n
  done
  [ "$n" != "$firstN" ] && echo "$set_: $(( (peak - first) / 1024 / (n - firstN) )) MiB a worker"
done
