#!/bin/sh
# Makes a set of photo-like JPEGs: smooth colour fields, fine grain and
# sharp structure, different for every picture.
#   bench/make_photos.sh DIR COUNT WIDTH HEIGHT
set -e
dir=$1; count=${2:-20}; width=${3:-3000}; height=${4:-2000}
mkdir -p "$dir"
i=0
while [ "$i" -lt "$count" ]; do
  name=$(printf '%s/IMG_%04d.jpg' "$dir" "$i")
  [ -f "$name" ] || ffmpeg -v error -y -f lavfi \
    -i "gradients=s=${width}x${height}:rate=1:seed=$i:nb_colors=4:type=radial" \
    -f lavfi -i "mandelbrot=s=${width}x${height}:rate=1:start_scale=$(echo "0.3 / ($i + 1)" | bc -l)" \
    -filter_complex "[0][1]blend=all_mode=overlay:all_opacity=0.45,noise=alls=10:allf=t,unsharp=5:5:0.8" \
    -frames:v 1 -q:v 3 "$name"
  i=$((i + 1))
done
