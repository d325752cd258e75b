#!/bin/sh
# What --music costs: the same job with and without background music in
# turn, 2 cores and all cores (bench/setting_cost.sh). Each title plays the
# song afresh, looped.
#   bench/music.sh CLI PHOTOS SONG [RUNS] [OPTIONS...]
# PHOTOS: a folder of sub-folders, one title each; SONG: a music file (a
# path without spaces); OPTIONS go to every run.
set -e
cli=$1; photos=$2; song=$3; runs=${4:-5}
shift 4 2>/dev/null || shift $#
exec "$(dirname "$0")/setting_cost.sh" "$cli" "$photos" "$runs" music "--music $song --music-loop" "$@"
