#!/bin/sh
# What --menu costs: the same job with and without menus, run after run in
# turn (so that the machine's drift hits both alike), the median wall time of
# each, on 2 cores and on all cores (taskset).
#   bench/menus.sh CLI PHOTOS [RUNS] [OPTIONS...]
# CLI: a stillmux-cli; PHOTOS: a folder of sub-folders, one title each
# (`--subfolders --title-per-subfolder`); OPTIONS go to every run.
set -e
cli=$1; photos=$2; runs=${3:-5}
shift 3 2>/dev/null || shift $#
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
all=$(nproc)
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() {
  c=$1; m=$2; shift 2
  start=$(date +%s.%N)
  taskset -c "$c" "$cli" --quiet --yes --subfolders --title-per-subfolder $m "$@" "$photos" "$out/VIDEO_TS" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
printf '| cores | without menus (s) | with menus (s) | ratio |\n|---|---|---|---|\n'
for cores in "0,1" "0-$((all - 1))"; do
  : >"$out/plain"; : >"$out/menu"
  i=0
  while [ $i -lt "$runs" ]; do
    sync
    seconds "$cores" "" "$@" >>"$out/plain"
    sync
    seconds "$cores" "--menu" "$@" >>"$out/menu"
    i=$((i + 1))
  done
  plain=$(median <"$out/plain"); menu=$(median <"$out/menu")
  n=$(echo "$cores" | awk -F'[-,]' '{ print $2 - $1 + 1 }')
  printf '| %s | %.2f | %.2f | %.2f |\n' "$n" "$plain" "$menu" "$(echo "$menu / $plain" | bc -l)"
done
