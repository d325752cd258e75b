#!/bin/sh
# Makes a set of photo-like JPEGs: smooth colour fields, fine grain and
# sharp structure, different for every picture; libjpeg-turbo's cjpeg at
# quality 90 (Debian libjpeg-turbo-progs). KIND "night" makes them like a
# phone camera's at night instead: dark, with strong sensor noise in every
# colour channel.
#   bench/make_photos.sh DIR COUNT WIDTH HEIGHT [day|night]
set -e
dir=$1; count=${2:-20}; width=${3:-3000}; height=${4:-2000}; kind=${5:-day}
finish="noise=alls=10:allf=t,unsharp=5:5:0.8"
[ "$kind" = night ] &&
  finish="colorchannelmixer=rr=0.32:gg=0.30:bb=0.36,noise=c0s=26:c1s=30:c2s=34:allf=t,gblur=sigma=0.5"
mkdir -p "$dir"
seq 0 $((count - 1)) | xargs -P "$(( $(nproc) > 8 ? 8 : $(nproc) ))" -I{} sh -c '
  i={}; name=$(printf "%s/IMG_%04d.jpg" "$0" "$i")
  [ -f "$name" ] && exit 0
  scale=$(echo "0.3 / ($i + 1)" | bc -l)
  ffmpeg -v error -y -f lavfi -i "gradients=s=$1x$2:rate=1:seed=$i:nb_colors=4:type=radial" \
    -f lavfi -i "mandelbrot=s=$1x$2:rate=1:start_scale=$scale:maxiter=256" \
    -filter_complex "[0][1]blend=all_mode=overlay:all_opacity=0.45,$3" \
    -frames:v 1 -f image2pipe -c:v ppm - | cjpeg -quality 90 > "$name.tmp" && mv "$name.tmp" "$name"' \
  "$dir" "$width" "$height" "$finish"
