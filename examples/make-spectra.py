#!/usr/bin/env python3
"""Writes spectra.txt: absorbance spectra of a growing algae culture over time.

Wavelengths 500..800 nm in 1 nm steps across the top, times 0..47 min down the side
(matrix layout of tolmara-apply). The culture's chlorophyll band near 665 nm deepens
as the culture grows; scattering adds a sloped baseline; a little noise is added.
The noise comes from a fixed seed, so running the script again gives the same file.

    python3 examples/make-spectra.py > examples/spectra.txt
"""

import math
import random
import sys


def absorbance(wavelength, minutes, noise):
    growth = 1.0 / (1.0 + math.exp(-(minutes - 20.0) / 5.0))
    scattering = 0.02 + 0.05 * growth * (500.0 / wavelength) ** 4
    red_band = 0.60 * growth * math.exp(-0.5 * ((wavelength - 665.0) / 9.0) ** 2)
    shoulder = 0.12 * growth * math.exp(-0.5 * ((wavelength - 620.0) / 12.0) ** 2)
    return scattering + red_band + shoulder + noise.gauss(0.0, 0.002)


def main(out):
    noise = random.Random(665)
    wavelengths = list(range(500, 801))
    times = list(range(48))
    out.write("# Absorbance of an algae culture, 1 cm cuvette, one spectrum per minute.\n")
    out.write("# Rows: time in minutes; columns: wavelength in nm. Made by make-spectra.py.\n")
    out.write("t/min\\nm " + " ".join(str(w) for w in wavelengths) + "\n")
    for t in times:
        values = ("%.5f" % absorbance(w, t, noise) for w in wavelengths)
        out.write(str(t) + " " + " ".join(values) + "\n")


if __name__ == "__main__":
    main(sys.stdout)
