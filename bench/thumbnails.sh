#!/bin/sh
# The picture list window's first screen of thumbnails for COUNT photos of
# 12 MP (4000 x 3000): UNIQUE different photos (bench/make_photos.sh), copied
# under further names up to COUNT (every name is a file of its own to the
# thumbnail cache, so each copy is decoded again when the cache is cold).
#   bench/thumbnails.sh BUILD [COUNT] [UNIQUE] [RUNS]
set -e
build=${1:-build-bench}; count=${2:-300}; unique=${3:-40}; runs=${4:-3}
dir=${PHOTOS:-/tmp/stillmux-bench-thumbnails}
here=$(dirname "$0")
sh "$here/make_photos.sh" "$dir/unique" "$unique" 4000 3000
mkdir -p "$dir/photos"
i=0
while [ "$i" -lt "$count" ]; do
  name=$(printf "%s/photos/IMG_%04d.jpg" "$dir" "$i")
  [ -f "$name" ] || cp "$(printf "%s/unique/IMG_%04d.jpg" "$dir" $((i % unique)))" "$name"
  i=$((i + 1))
done
QT_QPA_PLATFORM=offscreen "$build/bin/stillmux_thumbnail_bench" "$dir/photos" "$runs"
