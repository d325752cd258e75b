#!/bin/sh
# Small pictures (640 x 480), where the rate control's coarser attempts
# dominate: several builds' command lines in turn, run after run (so that
# the machine's drift hits all alike), on 2 cores and on all cores
# (taskset); the median wall and CPU (user + sys) seconds of each, and its
# speed-up over the first build's.
#   bench/small_pictures.sh COUNT RUNS CLI...
# CLI: a stillmux-cli with its bin/ folder; the first is the one the others
# are held against (an older build: a `git worktree add` of its commit,
# built as below). PHOTOS=DIR: a set made before; OPTIONS: for every run
# ("--seconds 0.5": a quarter of the disc written, the same pictures coded,
# and 9801 noisy pictures fit a dual layer); TWO=CPUS: the two cores (0,1).
set -e
count=$1; runs=$2; shift 2
options=${OPTIONS:-}
dir=${PHOTOS:-/tmp/stillmux-small-$count}
[ -n "$PHOTOS" ] || "$(dirname "$0")/make_photos.sh" "$dir" "$count" 640 480
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
all=$(nproc)
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "$(find "$dir" -maxdepth 1 -type f | wc -l) pictures in $dir, options: ${options:-none}, $runs runs of each build," \
  "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| cores | build | wall (s) | CPU (s) | wall speed-up | CPU speed-up |\n|---|---|---|---|---|---|\n'
for cores in 2 "$all"; do
  cpus=0-$((cores - 1))
  [ "$cores" = 2 ] && cpus=${TWO:-0,1}
  i=0
  while [ $i -lt "$runs" ]; do
    k=0
    for cli in "$@"; do
      rm -rf "$out/disc"
      sync
      # shellcheck disable=SC2086 # the options are a word list
      /usr/bin/time -f '%e %U %S' -o "$out/t" taskset -c "$cpus" \
        "$cli" --quiet --yes --workers "$cores" $options "$dir" "$out/disc/VIDEO_TS" >/dev/null
      read -r wall user sys <"$out/t"
      echo "$wall" >>"$out/wall$k"
      echo "$user + $sys" | bc -l >>"$out/cpu$k"
      k=$((k + 1))
    done
    i=$((i + 1))
  done
  k=0
  for cli in "$@"; do
    wall=$(median <"$out/wall$k"); cpu=$(median <"$out/cpu$k")
    [ $k -eq 0 ] && { wall0=$wall; cpu0=$cpu; }
    printf '| %s | %s | %.2f | %.2f | %.2f | %.2f |\n' "$cores" "$cli" "$wall" "$cpu" \
      "$(echo "$wall0 / $wall" | bc -l)" "$(echo "$cpu0 / $cpu" | bc -l)"
    k=$((k + 1))
  done
  rm -f "$out"/wall* "$out"/cpu*
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
