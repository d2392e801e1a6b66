#!/usr/bin/env bash
# Builds the project (scripts/setup.sh) and makes the README's picture of the viewer on
# the bundled example, docs/tolmara-view.png, with tolmara-view --screenshot (drawn off
# screen, no display needed).
#
#   scripts/screenshot.sh [FILE.png]
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
    -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
picture="${1:-docs/tolmara-view.png}"

bash scripts/setup.sh >/dev/null
mkdir -p "$(dirname "$picture")"
QT_QPA_PLATFORM=offscreen build/bin/tolmara-view --screenshot "$picture" \
    examples/spectra.txt examples/spectra-chain.xml
echo "screenshot.sh: wrote $picture" >&2
