#!/usr/bin/env bash
# Checks the include order, builds the core, its tests and the extension in build/dev, then runs ctest and pytest;
# then builds the C++ tests under AddressSanitizer and UBSan in build/asan and runs them again there
# (TARVELO_SKIP_SANITIZE=1 skips this second stage in quick local loops).
set -euo pipefail
cd "$(dirname "$0")/.."
PY=${PYTHON:-python3}
JOBS=${JOBS:-$(nproc)}
export CCACHE_BASEDIR="$PWD"

"$PY" scripts/check_include_order.py

cmake -S . -B build/dev -G Ninja -DTARVELO_BUILD_TESTS=ON -DPython_EXECUTABLE="$(command -v "$PY")" >/dev/null
cmake --build build/dev -j "$JOBS"
ctest --test-dir build/dev -j "$JOBS" --output-on-failure
PYTHONPATH="$PWD/build/dev/python" "$PY" -m pytest -q tests/python "$@"

if [ "${TARVELO_SKIP_SANITIZE:-0}" != 1 ]; then
  # -O1, as the sanitizers advise: reports stay precise and the build takes half the time of -O3.
  cmake -S . -B build/asan -G Ninja -DTARVELO_BUILD_TESTS=ON -DTARVELO_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DPython_EXECUTABLE="$(command -v "$PY")" >/dev/null
  cmake --build build/asan -j "$JOBS" --target tarvelo_cpp_tests
  # Corpus-scale pipeline runs take minutes under the sanitizers; their code paths run there in lighter tests.
  ctest --test-dir build/asan -j "$JOBS" --output-on-failure -E '^UCTPipelineCorpus\.'
fi
