#!/usr/bin/env bash
# Times the README's test command as CI runs it on a small machine: a fresh clone of HEAD, two cores, no compiler
# cache. Prints each stage's wall and CPU time and the total; the run's whole output is kept in the log it names, and
# the clone with its builds (some gigabytes) is removed.
#   scripts/ci_times.sh [CORES]      CORES: the processors to pin to, as taskset takes them (default 0,1)
set -euo pipefail
cd "$(dirname "$0")/.."
CORES=${1:-0,1}
work=$(mktemp -d)
# The clone goes however the run ends, a failure before the first stage included.
trap 'rm -rf "$work/tarvelo"' EXIT
# The clone sits beside a shared/ as CI's does, when this checkout has one.
if [ -d ../shared ]; then ln -s "$(cd ../shared && pwd)" "$work/shared"; fi
git clone -q "$PWD" "$work/tarvelo"
log="$work/ci.log"
echo "ci_times: $work/tarvelo on cores $CORES, log in $log"
start=$(date +%s)
status=0
# Under taskset, nproc and so the test command's job count see only the pinned cores.
(cd "$work/tarvelo" && CCACHE_DISABLE=1 taskset -c "$CORES" bash scripts/test.sh) >"$log" 2>&1 || status=$?
{ grep '^stage ' "$log" || true; } | awk -F'[:,]' '{ sub(/ s wall/, "", $2); sub(/ s user/, "", $3); sub(/ s system/, "", $4);
  printf "%-18s %7.1f min wall %7.1f CPU-min\n", $1, $2 / 60, ($3 + $4) / 60 }'
echo "total: $(( ($(date +%s) - start) / 60 )) min $(( ($(date +%s) - start) % 60 )) s wall, exit $status"
exit "$status"
