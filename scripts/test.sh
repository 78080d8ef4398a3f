#!/usr/bin/env bash
# Checks the include order, builds the core, its tests and the extension in build/dev, then runs ctest and pytest;
# builds the C++ tests under AddressSanitizer and UBSan in build/asan and runs them again there
# (TARVELO_SKIP_SANITIZE=1 skips this second stage in quick local loops). Each stage's wall and CPU time goes to
# standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}
JOBS=${JOBS:-$(nproc)}
export CCACHE_BASEDIR="$PWD"

# Runs one stage and reports its wall time and the CPU time of everything it ran.
stage() {
  local name=$1 TIMEFORMAT
  shift
  TIMEFORMAT="stage $name: %R s wall, %U s user, %S s system"
  time "$@"
}

"$PY" scripts/check_include_order.py

# Both builds and the set-up test's fresh environment take about 5 GB; a full disk otherwise shows only as tests
# that fail to write their temporary files.
free_kb=$(df -Pk . | awk 'NR == 2 {print $4}')
if [ "$free_kb" -lt 6000000 ]; then
  echo "test: warning: only $((free_kb / 1024)) MB free on the build's disk; the builds and tests need about 5 GB" >&2
fi

cmake -S . -B build/dev -G Ninja -DTARVELO_BUILD_TESTS=ON -DPython_EXECUTABLE="$(command -v "$PY")" >/dev/null

sanitize=0
if [ "${TARVELO_SKIP_SANITIZE:-0}" != 1 ]; then
  sanitize=1
  # -O1, as the sanitizers advise: reports stay precise and the build takes half the time of -O3.
  cmake -S . -B build/asan -G Ninja -DTARVELO_BUILD_TESTS=ON -DTARVELO_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DPython_EXECUTABLE="$(command -v "$PY")" >/dev/null
  # The sanitized build runs at the lowest priority beside the first stage: it takes only the processor time that
  # the first build's serial steps and the tests leave idle (pytest keeps about one core busy), so the tests' own
  # timing is not disturbed. Its output is shown when it fails.
  # In a session of its own, so that a failing first stage stops it with every compiler it started. A new session
  # is also a new scheduling group where the kernel groups by session (autogroup), and groups share the processors
  # equally whatever their members' nice values: the group itself is given the lowest priority.
  TIMEFORMAT="stage sanitized-build: %R s wall, %U s user, %S s system" setsid bash -c '
    echo 19 2>/dev/null >/proc/self/autogroup || true
    time nice -n 19 cmake --build build/asan -j "$1" --target tarvelo_cpp_tests' _ "$JOBS" >build/asan-build.log 2>&1 &
  sanitized_build=$!
  trap 'kill -- "-$sanitized_build" 2>/dev/null || true' EXIT
fi

stage build cmake --build build/dev -j "$JOBS"
stage ctest ctest --test-dir build/dev -j "$JOBS" --output-on-failure
PYTHONPATH="$PWD/build/dev/python" stage pytest "$PY" -m pytest -q tests/python "$@"

if [ "$sanitize" = 1 ]; then
  if ! stage sanitized-build-wait wait "$sanitized_build"; then
    cat build/asan-build.log
    exit 1
  fi
  grep '^stage ' build/asan-build.log >&2
  stage sanitized-ctest ctest --test-dir build/asan -j "$JOBS" --output-on-failure
fi
