#!/usr/bin/env bash
# Prints every sanitizer report a run left in a folder, under a heading, and
# exits 1 when there was one. A report is a file with a line that matches the
# pattern (an extended regular expression); a file that only lists the
# suppressions used is none.
#
# Usage: sanitizer-reports.sh FOLDER PATTERN HEADING
set -euo pipefail
folder="$1"
pattern="$2"
heading="$3"
found=0
for f in "$folder"/*; do
  [ -e "$f" ] || continue
  if grep -qE "$pattern" "$f"; then
    [ "$found" = 1 ] || echo "$heading" >&2
    found=1
    echo "== $f" >&2
    cat "$f" >&2
  fi
done
[ "$found" = 0 ]
