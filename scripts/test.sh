#!/usr/bin/env bash
# Checks the include order, builds the core, its tests and the extension in build/dev, then runs ctest and pytest;
# then builds the C++ tests under AddressSanitizer and UBSan in build/asan and runs them again there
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

cmake -S . -B build/dev -G Ninja -DTARVELO_BUILD_TESTS=ON -DPython_EXECUTABLE="$(command -v "$PY")" >/dev/null
stage build cmake --build build/dev -j "$JOBS"
stage ctest ctest --test-dir build/dev -j "$JOBS" --output-on-failure
PYTHONPATH="$PWD/build/dev/python" stage pytest "$PY" -m pytest -q tests/python "$@"

if [ "${TARVELO_SKIP_SANITIZE:-0}" != 1 ]; then
  # -O1, as the sanitizers advise: reports stay precise and the build takes half the time of -O3.
  cmake -S . -B build/asan -G Ninja -DTARVELO_BUILD_TESTS=ON -DTARVELO_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DPython_EXECUTABLE="$(command -v "$PY")" >/dev/null
  stage sanitized-build cmake --build build/asan -j "$JOBS" --target tarvelo_cpp_tests
  # Corpus-scale pipeline runs take minutes under the sanitizers; their code paths run there in lighter tests.
  stage sanitized-ctest ctest --test-dir build/asan -j "$JOBS" --output-on-failure -E '^UCTPipelineCorpus\.'
fi
