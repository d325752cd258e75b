#!/bin/sh
# What a setting costs: the same job with and without it, run after run in
# turn (so that the machine's drift hits both alike), the median wall time of
# each, on 2 cores and on all cores (taskset).
#   bench/setting_cost.sh CLI PHOTOS RUNS NAME SETTING [OPTIONS...]
# CLI: a stillmux-cli; PHOTOS: a folder of sub-folders, one title each
# (`--subfolders --title-per-subfolder`); NAME: what the table calls the
# setting; SETTING: its options, as one word list ("--music song.wav");
# OPTIONS go to every run.
set -e
cli=$1; photos=$2; runs=$3; name=$4; setting=$5
shift 5
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
all=$(nproc)
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() {
  c=$1; m=$2; shift 2
  start=$(date +%s.%N)
  # shellcheck disable=SC2086 # the setting is a word list
  taskset -c "$c" "$cli" --quiet --yes --subfolders --title-per-subfolder $m "$@" "$photos" "$out/VIDEO_TS" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
printf '| cores | without %s (s) | with %s (s) | ratio |\n|---|---|---|---|\n' "$name" "$name"
for cores in "0,1" "0-$((all - 1))"; do
  : >"$out/plain"; : >"$out/with"
  i=0
  while [ $i -lt "$runs" ]; do
    sync
    seconds "$cores" "" "$@" >>"$out/plain"
    sync
    seconds "$cores" "$setting" "$@" >>"$out/with"
    i=$((i + 1))
  done
  plain=$(median <"$out/plain"); with=$(median <"$out/with")
  n=$(echo "$cores" | awk -F'[-,]' '{ print $2 - $1 + 1 }')
  printf '| %s | %.2f | %.2f | %.2f |\n' "$n" "$plain" "$with" "$(echo "$with / $plain" | bc -l)"
done
