#!/usr/bin/env bash
# Sets up and builds the project (scripts/setup.sh), then runs the main job on the
# bundled example: the filter chain examples/spectra-chain.xml applied to the spectra
# in examples/spectra.txt. Extra arguments go to tolmara-apply (e.g. --format json).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
build/bin/tolmara-apply --filters examples/spectra-chain.xml "$@" examples/spectra.txt
