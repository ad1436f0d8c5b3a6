#!/usr/bin/env bash
# Installs what is missing, builds as test.sh does, then runs the tests on a
# busy machine: twice as many suites at once as there are cores, beside one
# busy loop per core (stress-ng, or the shell where it is missing), so the
# machine runs at about four times its cores. A verdict that only holds on an
# idle machine fails here. The load ends with the script, however it ends.
#
# Without options: every suite, once. Options:
#   -s, --suites a,b,...   only these suites (ctest names, whole names)
#   -R, --regex REGEX      only the suites whose names match (as ctest -R)
#   -n, --runs N           run the chosen suites N times in a row (default 1)
#   -l, --loops-per-core K busy loops per core (default 1)
# Each run's whole output is kept in $PELTO_BUILD/under-load-logs/run-<i>.log
# (the folder's earlier run logs are removed first); a summary of every run
# ends the output and is kept beside them as summary.txt. The exit status is
# not zero when any run failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  sed -n '8,16p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

suites=""
regex=""
runs=1
loops_per_core=1
while [ $# -gt 0 ]; do
  case "$1" in
    -s|--suites) [ $# -ge 2 ] || usage; suites="$2"; shift 2 ;;
    -R|--regex) [ $# -ge 2 ] || usage; regex="$2"; shift 2 ;;
    -n|--runs) [ $# -ge 2 ] || usage; runs="$2"; shift 2 ;;
    -l|--loops-per-core) [ $# -ge 2 ] || usage; loops_per_core="$2"; shift 2 ;;
    -h|--help) usage ;;
    *) echo "Unknown option: $1" >&2; usage ;;
  esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "--runs needs a whole number above 0" >&2; exit 2; }
[[ "$loops_per_core" =~ ^[1-9][0-9]*$ ]] || { echo "--loops-per-core needs a whole number above 0" >&2; exit 2; }
if [ -n "$suites" ] && [ -n "$regex" ]; then
  echo "Give --suites or --regex, not both" >&2
  exit 2
fi
if [ -n "$suites" ]; then
  # Whole names only: tst_login must not also pick tst_loginsession.
  regex="^($(printf '%s' "$suites" | tr -s ', ' '||' | sed 's/^|//; s/|$//'))\$"
fi

bash "$root/scripts/build.sh"
build="${PELTO_BUILD:-$root/build}"
cores="$(nproc)"
logs="$build/under-load-logs"
mkdir -p "$logs"
rm -f "$logs"/run-*.log "$logs/summary.txt"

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

busy=$((cores * loops_per_core))
if command -v stress-ng >/dev/null; then
  # Its warning that it was stopped early is no news here.
  setsid stress-ng --cpu "$busy" --quiet 2>/dev/null &
  loaders+=("$!")
else
  for _ in $(seq "$busy"); do
    setsid bash -c 'while :; do :; done' &
    loaders+=("$!")
  done
fi
echo "Load: $busy busy loop(s), $loops_per_core per core ($cores)" >&2

# Tests never need a display.
export QT_QPA_PLATFORM=offscreen
selection=()
[ -n "$regex" ] && selection=(-R "$regex")
status=0
summary=()
for run in $(seq "$runs"); do
  log="$logs/run-$run.log"
  echo "=== Run $run of $runs${regex:+ ($regex)}, $(date '+%F %T')" | tee "$log"
  set +e
  ctest --test-dir "$build" --output-on-failure -j "$((2 * cores))" --timeout 600 "${selection[@]}" 2>&1 \
    | tee -a "$log"
  result="${PIPESTATUS[0]}"
  set -e
  verdict="$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1 || true)"
  [ -n "$verdict" ] || verdict="no verdict (ctest status $result)"
  failed="$(sed -n '/The following tests FAILED:/,$p' "$log" | grep -oE '[[:digit:]]+ - [^ ]+' \
    | sed 's/^[0-9]* - //' | paste -sd ' ' - || true)"
  line="run $run: $verdict${failed:+; failed: $failed}"
  if [ "$result" -ne 0 ]; then
    status=1
    [ -n "$failed" ] || line="$line; ctest status $result"
  fi
  summary+=("$line")
done

{
  echo "=== Summary: $runs run(s)${regex:+ of $regex}, $busy busy loop(s) on $cores core(s); logs in $logs"
  printf '%s\n' "${summary[@]}"
} | tee "$logs/summary.txt"
exit "$status"
