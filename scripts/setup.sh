#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, then builds and installs tarvelo.
#   scripts/setup.sh            system packages, Python packages, build + install
#   scripts/setup.sh --deps     system and Python packages only
# PYTHON names the interpreter to install into (default python3).
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(g++ cmake ninja-build ccache pkg-config libeigen3-dev libtbb-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libtomlplusplus-dev libfmt-dev
  liberfa-dev libgtest-dev libgmock-dev
  mesa-vulkan-drivers libvulkan1)  # the software Vulkan adapter the GPU tests run on
PIP_PACKAGES=(scikit-build-core numpy pytest sgp4 pyerfa astropy skyfield pymsis ccsds-ndm oem mpmath scipy lamberthub hapsira
  filterpy pykalman wgpu==0.32.0 pandas polars pyarrow==17.0.0 global-land-mask
  ortools==9.11.4210)
# hapsira's matplotlib holds NumPy below 2: pyarrow 17 and ortools 9.11 are the newest that run on NumPy 1.x.

# Runs a step quietly; on failure prints the command and everything it said, then stops.
run_step() {
  local log
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    echo "setup: failed: $*" >&2
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
missing=()
for p in "${APT_PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing system packages: ${missing[*]}"
  run_step $SUDO apt-get update -qq
  run_step env DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

PY=${PYTHON:-python3}
pyneed=()
for p in "${PIP_PACKAGES[@]}"; do
  name=${p%%==*}
  have=$("$PY" -m pip show "$name" 2>/dev/null | sed -n 's/^Version: //p' || true)
  if [ -z "$have" ] || { [ "$name" != "$p" ] && [ "$have" != "${p#*==}" ]; }; then pyneed+=("$p"); fi
done
if [ ${#pyneed[@]} -gt 0 ]; then
  echo "setup: installing Python packages into $PY: ${pyneed[*]}"
  run_step "$PY" -m pip install -q "${pyneed[@]}"
fi

if [ "${1:-}" = "--deps" ]; then exit 0; fi

export CCACHE_BASEDIR="$PWD"
echo "setup: building the C++ core and the Python extension, then installing tarvelo into $PY"
echo "setup: the build takes minutes (about 4 on a quiet machine, 12 or more under load); a line follows each minute"
# The build prints nothing until it ends: a line a minute says it is still running.
( minutes=0; while sleep 60; do minutes=$((minutes + 1)); echo "setup: still building ($minutes min)"; done ) &
ticker=$!
trap 'kill "$ticker" 2>/dev/null || true' EXIT
run_step "$PY" -m pip install -q --no-build-isolation .
echo "setup: tarvelo is installed into $PY"
