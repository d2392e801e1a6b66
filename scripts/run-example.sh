#!/usr/bin/env bash
# Sets up and builds the project (scripts/setup.sh), then runs the main job on the
# bundled example data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
build/bin/tolmara-apply
