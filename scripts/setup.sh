#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), then configures
# and builds the project.
#
#   scripts/setup.sh [--sanitize] [--build-dir DIR] [-- extra cmake arguments]
#
# --sanitize builds with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/ (unless --build-dir says otherwise).
set -euo pipefail

cd "$(dirname "$0")/.."

build_dir=""
sanitize=OFF
extra=()
while [ $# -gt 0 ]; do
    case "$1" in
        --sanitize) sanitize=ON ;;
        --build-dir) build_dir="$2"; shift ;;
        --) shift; extra=("$@"); break ;;
        -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "setup.sh: unknown option $1" >&2; exit 64 ;;
    esac
    shift
done
if [ -z "$build_dir" ]; then
    if [ "$sanitize" = ON ]; then build_dir=build-sanitize; else build_dir=build; fi
fi

packages=(
    cmake make g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    qt6-charts-dev libqt6opengl6-dev
    xvfb xauth
    libmuparser-dev
    libnetcdf-dev netcdf-bin
    libssl-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang-format
    pybind11-dev python3-dev python3-numpy python3-pytest python3-xarray
    python3-dask python3-distributed python3-scipy
    parallel dpkg-dev file
)
bash scripts/install-packages.sh "${packages[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build_dir" -DTOLMARA_SANITIZE="$sanitize" -DTOLMARA_WERROR=ON "${extra[@]}"
cmake --build "$build_dir" -j "$jobs"
