#!/bin/sh
# Peak memory of stillmux-cli on large pictures against the budget README
# states (the workers' buffers and their decodes within half the memory
# available when the run starts): 8 HEIC of 8064 x 6048 (48 MP), 4 GIF of
# 16000 x 16000 and 8 JPEG of 6000 x 4000 (24 MP), at 1, 4 and all workers;
# then each set at all workers in a memory cgroup of LIMIT_MIB (where one
# can be made: root with cgroup v1, or systemd-run --user), where the
# budget, not the machine, bounds the run.
#   bench/memory_large.sh [BUILD_DIR] [WORKER_COUNTS] [LIMIT_MIB]
# (LIMITED_ONLY=1: only the runs within the limit)
# Needs ffmpeg and heif-enc (libheif-examples), GNU time.
set -e
cd "$(dirname "$0")/.."
build=$(cd "${1:-build-bench}" && pwd)
counts=${2:-"1 4 $(nproc)"}
limit=${3:-1536}
work=${TMPDIR:-/tmp}/stillmux-bench-large
mkdir -p "$work"
make_set() {  # name count file
  [ -d "$work/$1" ] && [ "$(ls "$work/$1" | wc -l)" -eq "$2" ] && return
  rm -rf "$work/$1"; mkdir -p "$work/$1"
  i=1
  while [ "$i" -le "$2" ]; do cp "$3" "$work/$1/$(printf %02d "$i").${3##*.}"; i=$((i + 1)); done
}
if [ ! -f "$work/heic.heic" ]; then
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=8064x6048,noise=alls=10:allf=t" -frames:v 1 -q:v 3 "$work/heic.jpg"
  heif-enc -q 80 -o "$work/heic.heic" "$work/heic.jpg"
fi
[ -f "$work/gif.gif" ] || ffmpeg -loglevel error -y -f lavfi -i "color=c=0x336699:s=16000x16000" -frames:v 1 "$work/gif.gif"
[ -f "$work/jpeg.jpg" ] || ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=6000x4000,noise=alls=10:allf=t" \
  -frames:v 1 -q:v 3 "$work/jpeg.jpg"
make_set heic 8 "$work/heic.heic"
make_set gif 4 "$work/gif.gif"
make_set jpeg 8 "$work/jpeg.jpg"

available_mib() { awk '/^MemAvailable:/ { printf "%d", $2 / 1024 }' /proc/meminfo; }
run() {  # set workers [prefix...]
  set_=$1; n=$2; shift 2
  rm -rf "$work/out"
  "$@" /usr/bin/time -f "%e %M" -o "$work/time.txt" "$build/bin/stillmux-cli" --quiet --yes --all-formats \
    --seconds 1 --workers "$n" "$work/$set_" "$work/out/VIDEO_TS" >/dev/null 2>"$work/err.txt" || echo "exit $?" >>"$work/time.txt"
}

printf "%-5s %8s %8s %10s %12s %s\n" set workers wall_s peak_MiB budget_MiB within
for set_ in heic gif jpeg; do
  [ "${LIMITED_ONLY:-}" ] && break
  for n in $counts; do
    budget=$(( $(available_mib) / 2 ))
    run "$set_" "$n"
    read -r wall peak < "$work/time.txt"
    peak=$((peak / 1024))
    within=yes; [ "$peak" -le "$budget" ] || within=NO
    grep -q exit "$work/time.txt" && within="failed: $(tail -1 "$work/time.txt")"
    printf "%-5s %8s %8s %10s %12s %s\n" "$set_" "$n" "$wall" "$peak" "$budget" "$within"
  done
done

# The same at all workers within a memory limit.
cgroup=""
v1=$(sed -n 's/^[0-9]*:memory://p' /proc/self/cgroup)
if [ -n "$v1" ] && [ -w "/sys/fs/cgroup/memory$v1" ]; then
  cgroup="/sys/fs/cgroup/memory${v1%/}/stillmux-bench-$$"
  mkdir "$cgroup" && echo $((limit * 1024 * 1024)) > "$cgroup/memory.limit_in_bytes" || cgroup=""
fi
limited() {
  if [ -n "$cgroup" ]; then
    sh -c 'echo $$ > "$1/cgroup.procs"; shift; exec "$@"' sh "$cgroup" "$@"
  else
    systemd-run --user --scope -q -p MemoryMax="${limit}M" -p MemorySwapMax=0 "$@"
  fi
}
if [ -z "$cgroup" ] && ! systemd-run --user --scope -q -p MemoryMax="${limit}M" true 2>/dev/null; then
  echo "no memory limit can be set here (needs root with cgroup v1, or systemd-run --user): limited runs left out"
  exit 0
fi
echo
echo "within a memory limit of $limit MiB (budget: half of it); cgroup_MiB: the cgroup's own peak, page cache included"
printf "%-5s %8s %8s %10s %12s %10s %s\n" set workers wall_s peak_MiB budget_MiB cgroup_MiB within
for set_ in heic gif jpeg; do
  n=$(nproc)
  [ -n "$cgroup" ] && echo 0 > "$cgroup/memory.max_usage_in_bytes" 2>/dev/null || true
  run "$set_" "$n" limited
  read -r wall peak < "$work/time.txt"
  peak=$((peak / 1024))
  group=-
  [ -n "$cgroup" ] && group=$(( $(cat "$cgroup/memory.max_usage_in_bytes") / 1024 / 1024 ))
  budget=$((limit / 2))
  within=yes; [ "$peak" -le "$budget" ] || within="above half (the limit: $limit)"
  grep -q exit "$work/time.txt" && within="failed: $(tail -1 "$work/time.txt") $(head -c 200 "$work/err.txt")"
  printf "%-5s %8s %8s %10s %12s %10s %s\n" "$set_" "$n" "$wall" "$peak" "$budget" "$group" "$within"
done
[ -n "$cgroup" ] && rmdir "$cgroup"
rm -rf "$work/out"
