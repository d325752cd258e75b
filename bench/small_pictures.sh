#!/bin/sh
# Small pictures (640 x 480), where the rate control's coarser attempts
# dominate: one build's command line against another's (BEFORE: a copy of
# an older stillmux-cli), alternating runs, at 2 cores and at all cores.
#   bench/small_pictures.sh BUILD BEFORE_CLI [COUNT]  (PHOTOS=DIR: a set made before)
set -e
build=$1; before=$2; count=${3:-1000}
dir=${PHOTOS:-/tmp/stillmux-small-$count}
[ -n "$PHOTOS" ] || bench/make_photos.sh "$dir" "$count" 640 480
all=$(nproc)
for cores in 2 "$all"; do
  pin=$(seq -s, 0 $((cores - 1)))
  echo "== $count pictures of 640 x 480, $cores cores (A: $build, B: $before)"
  farm-bench -n 5 --timeout 600 --pin "$pin" --vs "$before --quiet --yes --workers $cores $dir $dir.out-b/VIDEO_TS" -- \
    "$build/bin/stillmux-cli" --quiet --yes --workers "$cores" "$dir" "$dir.out-a/VIDEO_TS"
done
