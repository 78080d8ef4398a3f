#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, then builds and installs tarvelo.
#   scripts/setup.sh            system packages, Python packages, build + install
#   scripts/setup.sh --deps     system and Python packages only
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(g++ cmake ninja-build ccache pkg-config libeigen3-dev libtbb-dev
  libcurl4-openssl-dev nlohmann-json3-dev libtomlplusplus-dev libfmt-dev libpugixml-dev
  uuid-dev liberfa-dev libgtest-dev libgmock-dev
  mesa-vulkan-drivers libvulkan1)  # the software Vulkan adapter the GPU tests run on
PIP_PACKAGES=(scikit-build-core numpy pytest sgp4 pyerfa astropy skyfield pymsis ccsds-ndm oem wgpu==0.32.0)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

PY=${PYTHON:-python3}
pyneed=()
for p in "${PIP_PACKAGES[@]}"; do
  name=${p%%==*}
  have=$("$PY" -m pip show "$name" 2>/dev/null | sed -n 's/^Version: //p')
  if [ -z "$have" ] || { [ "$name" != "$p" ] && [ "$have" != "${p#*==}" ]; }; then pyneed+=("$p"); fi
done
if [ ${#pyneed[@]} -gt 0 ]; then
  "$PY" -m pip install -q "${pyneed[@]}"
fi

if [ "${1:-}" = "--deps" ]; then exit 0; fi

export CCACHE_BASEDIR="$PWD"
"$PY" -m pip install -q --no-build-isolation .
