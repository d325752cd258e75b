#!/bin/sh
# Times stillmux-cli on 20 photos of 3000 x 2000 shown 2.0 s each.
#   bench/time_cli.sh [BUILD_DIR]
set -e
cd "$(dirname "$0")/.."
build=${1:-build-bench}
work=${TMPDIR:-/tmp}/stillmux-bench
bench/make_photos.sh "$work/photos" 20 3000 2000
rm -rf "$work/out"
/usr/bin/time -f "stillmux-cli: %e s wall, %U s user, %S s system, %M KiB peak" \
  "$build/bin/stillmux-cli" --quiet --yes --seconds 2 "$work/photos" "$work/out/VIDEO_TS"
du -sh "$work/out/VIDEO_TS"
