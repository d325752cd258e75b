#!/bin/sh
# Stillmux against FFmpeg + dvdauthor on the same photos and machine, each
# pinned with taskset to 1 core, 2 cores and all cores, the tools alternating
# run by run:
#   ffmpeg+dvdauthor   bench/reference.sh, one FFmpeg on all photos
#   ffmpeg-per-photo   bench/reference_parallel.sh, one single-threaded
#                      FFmpeg per photo, as many at a time as cores
#   stillmux           stillmux-cli, its workers by the cores it may use
#   decode-only        stillmux_decode_only, one per photo, as many at a time
#                      as cores: decoding every photo once and nothing else,
#                      the floor a program meets on those cores
# and the JPEG decoding floor: libjpeg-turbo's tjbench on every photo, one
# core, at the DCT scale Stillmux decodes it (the photo's time summed over
# the set, divided by the cores). Three photo sets: 20 x 3000 x 2000 and
# 20 x 4032 x 3024 with natural detail, 20 x 4000 x 3000 like a phone
# camera's at night.
#   bench/compare.sh [BUILD_DIR] [RUNS]
# SETS (default "photos photos4032 night") and CORE_LISTS (default
# "0 0-1 0-<last>") choose a part of the table.
# Prints one row per run, then per set and core count the medians and the
# ratios (reference wall / Stillmux wall; Stillmux wall / floor; Stillmux wall
# / decode-only wall).
set -e
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${2:-3}
work=${TMPDIR:-/tmp}/stillmux-bench
for tool in dvdauthor ffmpeg ffprobe tjbench cjpeg bc taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool (dvdauthor, ffmpeg, libjpeg-turbo-progs, bc, time)"; exit 1; }
done
bench/make_photos.sh "$work/photos" 20 3000 2000
bench/make_photos.sh "$work/photos4032" 20 4032 3024
bench/make_photos.sh "$work/night" 20 4000 3000 night
last=$(($(nproc) - 1))
sets=${SETS:-photos photos4032 night}
core_lists=${CORE_LISTS:-0 0-1 0-$last}
rows=$work/rows.txt
: > "$rows"

measure() {  # set cores tool command...: one row of the table
  set_=$1; cores=$2; tool=$3; shift 3
  # What the last run wrote goes to disk first: no run waits on another's
  # writeback.
  sync
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" taskset -c "$cores" "$@" >/dev/null 2>"$work/err.txt" ||
    { cat "$work/err.txt"; exit 1; }
  read -r wall user sys peak < "$work/time.txt"
  printf "%-11s %-6s %-17s %7s %7s %9s\n" "$set_" "$cores" "$tool" "$wall" "$(echo "$user + $sys" | bc)" "$peak" |
    tee -a "$rows"
}

# Milliseconds tjbench takes to decode one photo on one core (1000 / its
# frame rate), at 1/2, 1/4 ... when the photo is not below 3200 x 2400.
floor_ms() {
  size=$(ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 "$1")
  w=${size%,*}; h=${size#*,}; d=1
  while [ $((w / d)) -ge 3200 ] || [ $((h / d)) -ge 2400 ]; do d=$((d * 2)); done
  fps=$(taskset -c 0 tjbench "$1" -benchtime 0.5 -warmup 0.2 -nowrite -scale "1/$d" |
    awk '/Decompress.*Frame rate/ { print $(NF - 1) }')
  echo "scale=3; 1000 / $fps" | bc
}

printf "%-11s %-6s %-17s %7s %7s %9s\n" set cores tool wall_s cpu_s peak_KiB
for set_ in $sets; do
  floor=0
  for f in "$work/$set_"/*.jpg; do floor=$(echo "$floor + $(floor_ms "$f")" | bc); done
  echo "$set_ tjbench floor, one core: $floor ms" | tee -a "$rows"
  for cores in $core_lists; do
    n=$(taskset -c "$cores" nproc)
    i=0
    while [ "$i" -lt "$runs" ]; do
      measure "$set_" "$cores" ffmpeg+dvdauthor bench/reference.sh "$work/$set_" "$work/ref"
      measure "$set_" "$cores" ffmpeg-per-photo bench/reference_parallel.sh "$work/$set_" "$work/ref" "$n"
      rm -rf "$work/ours"
      measure "$set_" "$cores" stillmux "$build/bin/stillmux-cli" --quiet --yes --seconds 2 \
        "$work/$set_" "$work/ours/VIDEO_TS"
      measure "$set_" "$cores" decode-only sh -c \
        "ls '$work/$set_'/*.jpg | xargs -P $n -n 1 '$build/bin/stillmux_decode_only'"
      i=$((i + 1))
    done
  done
done

echo
echo "medians: wall s (cpu s, peak MiB); ratios: reference wall / stillmux wall, stillmux wall / floor,"
echo "stillmux wall / decode-only wall"
printf "%-11s %-6s %-20s %-20s %-20s %-20s %8s %8s %8s %8s %8s\n" set cores ffmpeg+dvdauthor ffmpeg-per-photo \
  stillmux decode-only floor_s concat_x perphoto_x floor_x decode_x
awk '
  / tjbench floor/ { floor[$1] = $(NF - 1) / 1000; next }
  { key = $1 " " $2 " " $3; n[key]++; wall[key, n[key]] = $4; cpu[key, n[key]] = $5; peak[key, n[key]] = $6
    if (!(($1 " " $2) in seen)) { seen[$1 " " $2] = 1; order[++m] = $1 " " $2 } }
  function median(a, key,   i, j, k, t, v) {
    k = n[key]; for (i = 1; i <= k; i++) v[i] = a[key, i] + 0
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return v[int((k + 1) / 2)]
  }
  END {
    for (r = 1; r <= m; r++) {
      split(order[r], p, " "); set_ = p[1]; cores = p[2]
      cmd = "taskset -c " cores " nproc"; cmd | getline count; close(cmd)
      for (t = 1; t <= 4; t++) {
        tool = t == 1 ? "ffmpeg+dvdauthor" : t == 2 ? "ffmpeg-per-photo" : t == 3 ? "stillmux" : "decode-only"
        key = order[r] " " tool
        w[t] = median(wall, key); cell[t] = sprintf("%.2f (%.2f, %d)", w[t], median(cpu, key), median(peak, key) / 1024)
      }
      f = floor[set_] / count
      printf "%-11s %-6s %-20s %-20s %-20s %-20s %8.2f %8.2f %8.2f %8.2f %8.2f\n", set_, cores, cell[1], cell[2],
        cell[3], cell[4], f, w[1] / w[3], w[2] / w[3], w[3] / f, w[3] / w[4]
    }
  }' "$rows"
