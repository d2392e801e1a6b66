"""The Python module of an unpacked Debian package: imported from the package's root,
it finds the package's plug-ins and gives the package's runner's numbers.

    checkpackage.py ROOT EXAMPLES_DIR   (PYTHONPATH=ROOT/usr/lib/python3/dist-packages)
"""

import csv
import io
import math
import os
import subprocess
import sys

import tolmara

root, examples = sys.argv[1], sys.argv[2]
assert os.path.realpath(tolmara.__file__).startswith(os.path.realpath(root)), tolmara.__file__
chain = tolmara.Chain.load(os.path.join(examples, "spectra-chain.xml"))
assert os.path.realpath(chain.plugin_folder) == os.path.realpath(
    os.path.join(root, "usr/lib/tolmara/plugins")), chain.plugin_folder
grid = os.path.join(examples, "spectra.txt")
result = chain.apply(*tolmara.read_grid(grid))

out = subprocess.run([os.path.join(root, "usr/bin/tolmara-apply"), "--filters",
                      os.path.join(examples, "spectra-chain.xml"), "--format", "csv", grid],
                     check=True, capture_output=True, text=True).stdout
rows = list(csv.reader(io.StringIO(out)))[1:]
assert rows
for name, kind, index, _axis, value, *_names in rows:
    got = result[name] if kind == "single" else result[name][int(index)]
    expected = float(value)
    assert got == expected or (math.isnan(got) and math.isnan(expected)), (name, index)
    assert math.copysign(1, got) == math.copysign(1, expected)
print("the packaged module gives the packaged runner's", len(rows), "numbers")
