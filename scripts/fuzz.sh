#!/usr/bin/env bash
# Builds the fuzz targets of bench/fuzz (under ASan and UBSan) into build/fuzz and runs one over its seed corpus,
# taken from tests/data. With CXX=clang++ the targets are libFuzzer programs that fuzz for SECONDS (default 60)
# from the seeds and keep what they find in build/fuzz/corpus/TARGET; with GCC they replay the corpus once (a
# check that every seed still runs clean; AFL++ can drive the same programs over stdin).
#   bash scripts/fuzz.sh TARGET [SECONDS]
#   TARGET: tle iso finals leap_seconds space_weather solar_indices horizons json ccsds scenario_artifact arrow
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}
seconds=${2:-60}
export CCACHE_BASEDIR="$PWD"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

case $target in
  tle) seeds=(tests/data/sgp4/SGP4-VER.TLE) ;;
  iso) seeds=() ;;
  finals) seeds=(tests/data/eop/finals.* tests/data/eop/finals2000A.* tests/data/data_service/finals.*) ;;
  leap_seconds) seeds=(tests/data/eop/tai-utc.dat tests/data/frames/tai-utc.dat) ;;
  space_weather) seeds=(tests/data/data_service/space-weather.csv tests/data/spaceweather/space-weather.csv) ;;
  solar_indices) seeds=(tests/data/data_service/SOLFSMY.TXT tests/data/data_service/DTCFILE.TXT tests/data/spaceweather/SOLFSMY.TXT tests/data/spaceweather/DTCFILE.TXT) ;;
  horizons) seeds=(tests/data/elements/horizons/*.441 tests/data/data_service/*.441) ;;
  json) seeds=(tests/data/eop/expected_time.json tests/data/frames/reference.json) ;;
  ccsds) seeds=(tests/data/ccsds/oem/* tests/data/ccsds/omm/* tests/data/ccsds/cdm/*) ;;
  scenario_artifact) seeds=() ;;
  arrow) seeds=() ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac

cmake -S bench/fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER="${CXX:-g++}" >/dev/null
cmake --build build/fuzz -j "${JOBS:-2}" --target "fuzz_$target"

corpus=build/fuzz/corpus/$target
mkdir -p "$corpus"
for seed in "${seeds[@]}"; do cp "$seed" "$corpus/${seed//\//_}"; done
if [ "$target" = iso ]; then  # every epoch text of the time fixtures, one per file
  n=0
  for text in $(grep -oh '"[0-9-]*-[0-9][0-9]-[0-9][0-9]T[^"]*"' tests/data/eop/expected_time.json | tr -d '"' | tr ' ' '_' | sort -u); do
    printf '%s' "${text//_/ }" > "$corpus/epoch-$((n++))"
  done
fi
if [ "$target" = arrow ]; then  # the first byte picks the kind of array, the fourth whether it has nulls
  for kind in 0 1 2 3 4 5; do
    for leaf in $(seq 0 31); do
      printf "\\x$(printf %02x $kind)\\x08\\x01\\x01\\x$(printf %02x $leaf)abcdefghijklmnopqrstuvwxyz0123456789" \
        > "$corpus/array-$kind-$leaf"
    done
  done
fi

if "build/fuzz/fuzz_$target" -help=1 2>&1 | grep -q libFuzzer; then
  "build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=1048576 "$corpus"
else
  "build/fuzz/fuzz_$target" "$corpus"
fi
