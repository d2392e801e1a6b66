#!/usr/bin/env bash
# Builds the project (scripts/setup.sh) and makes the README's pictures of the viewer with
# tolmara-view --screenshot (drawn off screen, no display needed): the bundled example,
# docs/tolmara-view.png, and a grid sampled unevenly along x (0.4 nm steps below 650 nm,
# 0.67 nm above; columns with named headers) whose range is outlined as drawn,
# docs/tolmara-view-nonuniform.png beside it, and the example with a baseline filter's
# form open, its fitted baseline over the middle spectrum, docs/tolmara-view-baseline.png.
#
#   scripts/screenshot.sh [FILE.png]
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
    -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
picture="${1:-docs/tolmara-view.png}"

bash scripts/setup.sh >/dev/null
mkdir -p "$(dirname "$picture")"
QT_QPA_PLATFORM=offscreen build/bin/tolmara-view --screenshot "$picture" \
    examples/spectra.txt examples/spectra-chain.xml
echo "screenshot.sh: wrote $picture" >&2

uneven="$(dirname "$picture")/$(basename "$picture" .png)-nonuniform.png"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
python3 - "$scratch/uneven.csv" <<'PY'
import math, sys
xs = [500 + 0.4 * i for i in range(376)] + [650.67 + 0.67 * i for i in range(224)]
with open(sys.argv[1], "w") as out:
    out.write("time_min,wavelength_nm,absorbance\n")
    for t in range(31):
        for x in xs:
            band = (0.02 + 0.02 * t) * math.exp(-((x - 665) / 9) ** 2)
            side = 0.15 * math.exp(-((x - 620) / 14) ** 2)
            out.write(f"{t},{x:.2f},{0.03 + band + side + 0.0004 * (x - 500) / 3:.5f}\n")
PY
cat > "$scratch/band.xml" <<'XML'
<filters>
    <rangevariable name="band" range="x &gt;= 655.2 and x &lt;= 676.4 " expression="z " type="0"/>
</filters>
XML
QT_QPA_PLATFORM=offscreen build/bin/tolmara-view --screenshot "$uneven" \
    --columns wavelength_nm,time_min,absorbance "$scratch/uneven.csv" "$scratch/band.xml"
echo "screenshot.sh: wrote $uneven" >&2

fitted="$(dirname "$picture")/$(basename "$picture" .png)-baseline.png"
cat > "$scratch/baseline.xml" <<'XML'
<filters>
    <baseline method="poly" degree="2" range="x &lt; 600 or x &gt; 720 " along="x" output="subtract"/>
    <rangevariable name="band" range="x &gt; 650 and x &lt; 680 " expression="z " type="0"/>
</filters>
XML
QT_QPA_PLATFORM=offscreen build/bin/tolmara-view --screenshot "$fitted" \
    examples/spectra.txt "$scratch/baseline.xml"
echo "screenshot.sh: wrote $fitted" >&2
