#!/bin/sh
# The layer check judged on a copy of the tree: it passes on the clean copy
# and fails, naming the file, for each planted include that breaks a layer
# rule, one include form per case.
#   check_layers_test.sh SOURCE_DIR
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree"
for folder in tools platform image audio burn mpeg2 dvd job cli app converter tests bench; do
  cp -R "$source/$folder" "$tree/"
done
rm -rf "$tree/tests/fuzz/corpus"

check() { sh "$tree/tools/check-layers" "$tree" 2>"$work/errors" >/dev/null; }

check || { cat "$work/errors"; echo "check-layers fails on the clean tree"; exit 1; }

failures=0
# file|line to add|what it is
cat >"$work/cases" <<'EOF'
mpeg2/headers.cpp|#include "job/job_settings.h"|quoted, from the top, up the stack
dvd/nav.cpp|#include <job/conversion.h>|angle brackets
image/colour.cpp|#include "mpeg2/../job/production.h"|a ".." inside the path
image/fit.cpp|  #  include "../dvd/nav.h"|relative to the file, with spaces around the hash
audio/av_library.cpp|#include "../image/image.h"|relative, into a sibling layer
dvd/mux.cpp|#include "../tests/golden_large.inc"|an .inc file of the tests
tests/golden_large.inc|#include "app/ui_common.h"|inside an .inc file
dvd/planted_table.inc|#include "job/input_list.h"|a new .inc file of a layer
tests/image_test.cpp|#include "app/main_dialog.h"|the tests using the desktop program
bench/stage_bench.cpp|#include <app/frame_window.h>|a benchmark using the desktop program
tests/fuzz/fuzz_colour.cpp|#include "../../app/ui_common.h"|two levels up from a fuzz target
converter/decode_png.cpp|#include "platform/platform.h"|the converter past its header-only files
platform/platform.cpp|#include "../../outside.h"|a path that leaves the tree
job/conversion.cpp|#include "cli/terminal_progress.h"|the core using a front end
burn/disc_burner.cpp|#include <dvd/disc_image.h>|the burner using a layer beside it
EOF
while IFS='|' read -r file include what; do
  planted=$tree/$file
  saved=$work/saved
  existed=0
  if [ -f "$planted" ]; then
    existed=1
    cp "$planted" "$saved"
  fi
  printf '%s\n' "$include" >>"$planted"
  if check; then
    echo "FAIL: check-layers passes $file with $include ($what)"
    failures=$((failures + 1))
  elif ! grep -q "^$file:" "$work/errors"; then
    echo "FAIL: check-layers fails on $file ($what) without naming it:"
    cat "$work/errors"
    failures=$((failures + 1))
  elif [ "$(wc -l <"$work/errors")" -ne 1 ]; then
    echo "FAIL: one planted include ($what) gives more than one complaint:"
    cat "$work/errors"
    failures=$((failures + 1))
  fi
  if [ "$existed" = 1 ]; then cp "$saved" "$planted"; else rm "$planted"; fi
done <"$work/cases"

check || { cat "$work/errors"; echo "check-layers fails once the plants are gone"; exit 1; }
[ "$failures" = 0 ]
