#!/bin/sh
# The size estimate made before a run against the disc the run writes, on
# small pictures (720 x 540) of 1 s each: 1, 100, 1000 and 9801 pictures,
# with and without menus, music and the player-safe setting. The estimate
# is meant as an upper bound within 10 % of the written size.
#   bench/estimate.sh [BUILD_DIR] [COUNTS] [WORKERS]
# Needs ffmpeg (the pictures and the music). The 9801-picture discs take
# about 8.3 GB each under TMPDIR while they are measured.
set -e
cd "$(dirname "$0")/.."
build=$(cd "${1:-build-bench}" && pwd)
counts=${2:-1 100 1000 9801}
workers=${3:-6}
work=${TMPDIR:-/tmp}/stillmux-estimate
mkdir -p "$work"
if [ ! -f "$work/music.mp3" ]; then
  ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=60" -ac 2 -ar 48000 -b:a 192k "$work/music.mp3"
fi
printf "%-6s %-28s %14s %14s %8s %s\n" pictures job estimate written error outcome
for n in $counts; do
  pics="$work/p$n"
  if [ ! -d "$pics" ] || [ "$(ls "$pics" | wc -l)" -ne "$n" ]; then
    rm -rf "$pics"; mkdir -p "$pics"
    ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=720x540:rate=25,noise=alls=20:allf=t+u" \
      -frames:v "$n" -q:v 3 "$pics/p%05d.jpg"
  fi
  for job in plain menus music player-safe "menus+music+player-safe"; do
    case $job in
      plain) opts="" ;;
      menus) opts="--menu" ;;
      music) opts="--music $work/music.mp3 --music-loop" ;;
      player-safe) opts="--player-safe" ;;
      *) opts="--menu --music $work/music.mp3 --music-loop --player-safe" ;;
    esac
    rm -rf "$work/out"; mkdir -p "$work/out"
    # shellcheck disable=SC2086
    if "$build/bin/stillmux-cli" --quiet --yes --seconds 1 --workers "$workers" --profile $opts \
      "$pics" "$work/out/VIDEO_TS" >"$work/log.txt" 2>&1; then outcome=ok; else outcome="exit $?"; fi
    est=$(sed -n 's/^disc estimate *\([0-9]*\) bytes/\1/p' "$work/log.txt")
    written=$(sed -n 's/^disc written *\([0-9]*\) bytes/\1/p' "$work/log.txt")
    err=""
    [ -n "$est" ] && [ -n "$written" ] && err=$(awk -v e="$est" -v w="$written" 'BEGIN { printf "%+.1f%%", (e / w - 1) * 100 }')
    [ "$outcome" = ok ] || outcome="$outcome: $(grep -v '^[a-z]' "$work/log.txt" | tr '\n' ' ' | cut -c1-80)"
    printf "%-6s %-28s %14s %14s %8s %s\n" "$n" "$job" "${est:--}" "${written:--}" "${err:--}" "$outcome"
  done
done
rm -rf "$work/out"
