#!/usr/bin/env bash
# Checks the include order, builds the core, its tests and the extension in build/dev, then runs ctest and pytest.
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
