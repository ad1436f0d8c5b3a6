#!/usr/bin/env bash
# Installs what is missing, builds as test.sh does, then runs every test on a
# busy machine: twice as many suites at once as there are cores, beside one
# busy loop per core (stress-ng, or the shell where it is missing), so the
# machine runs at about four times its cores. A verdict that only holds on an
# idle machine fails here. The load ends with the script, however it ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
build="${PELTO_BUILD:-$root/build}"
cores="$(nproc)"

loaders=()
stop_load() {
  local pid
  for pid in "${loaders[@]}"; do
    # Each loader leads a process group of its own: stress-ng's workers go too.
    kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
  done
  for pid in "${loaders[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  loaders=()
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if command -v stress-ng >/dev/null; then
  setsid stress-ng --cpu "$cores" --quiet &
  loaders+=("$!")
else
  for _ in $(seq "$cores"); do
    setsid bash -c 'while :; do :; done' &
    loaders+=("$!")
  done
fi
echo "Load: ${#loaders[@]} loader(s), one busy loop per core ($cores)" >&2

# Tests never need a display.
export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir "$build" --output-on-failure -j "$((2 * cores))" --timeout 600 || status=$?
exit "$status"
