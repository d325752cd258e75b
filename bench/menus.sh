#!/bin/sh
# What --menu costs: the same job with and without menus in turn, 2 cores
# and all cores (bench/setting_cost.sh).
#   bench/menus.sh CLI PHOTOS [RUNS] [OPTIONS...]
# PHOTOS: a folder of sub-folders, one title each; OPTIONS go to every run.
set -e
cli=$1; photos=$2; runs=${3:-5}
shift 3 2>/dev/null || shift $#
exec "$(dirname "$0")/setting_cost.sh" "$cli" "$photos" "$runs" menus --menu "$@"
