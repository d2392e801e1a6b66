#!/usr/bin/env python3
"""Draws docs/baseline-methods.png: the last spectrum of spectra.txt with the baseline
of each method (left) and the spectrum less each baseline (right), fitted by the
"Fit a baseline" plug-in through the Python module. Numpy only: the lines are drawn
into a pixel array and written as a PNG with zlib.

Colours: black the spectrum, blue poly (degree 2 through x < 590 or x > 720), orange
rubberband, green asls (lam 1e6, p 0.001). A grey line marks z = 0 on the right.

    PYTHONPATH=build/python python3 examples/make-baseline-picture.py
"""

import os
import struct
import zlib

import numpy

import tolmara

HERE = os.path.dirname(os.path.abspath(__file__))
METHODS = [
    ("poly", dict(range="x < 590 or x > 720", degree=2), (31, 119, 180)),
    ("rubberband", dict(), (230, 120, 20)),
    ("asls", dict(lam=1e6, p=0.001), (40, 150, 60)),
]
WIDTH, HEIGHT, MARGIN = 480, 320, 24


def fitted(x, y, z, row, method, options, output):
    chain = tolmara.Chain().baseline(method, output=output, **options)
    chain.define("spectrum", range=f"y == {y[row]!r}", value="z", type="col")
    return chain.apply(x, y, z)["spectrum"]


def draw(panel, xs, ys, low, high, colour):
    """Draws the polyline (xs, ys) into panel, ys scaled from [low, high], 2 px wide."""
    px = MARGIN + (xs - xs[0]) / (xs[-1] - xs[0]) * (WIDTH - 2 * MARGIN)
    py = HEIGHT - MARGIN - (ys - low) / (high - low) * (HEIGHT - 2 * MARGIN)
    for k in range(len(xs) - 1):
        steps = int(max(abs(px[k + 1] - px[k]), abs(py[k + 1] - py[k]), 1)) * 2
        for t in numpy.linspace(0.0, 1.0, steps + 1):
            cx = int(round(px[k] + t * (px[k + 1] - px[k])))
            cy = int(round(py[k] + t * (py[k + 1] - py[k])))
            panel[max(cy - 1, 0):cy + 1, max(cx - 1, 0):cx + 1] = colour


def frame():
    panel = numpy.full((HEIGHT, WIDTH, 3), 255, numpy.uint8)
    panel[MARGIN, MARGIN:WIDTH - MARGIN] = panel[HEIGHT - MARGIN, MARGIN:WIDTH - MARGIN] = 160
    panel[MARGIN:HEIGHT - MARGIN, MARGIN] = panel[MARGIN:HEIGHT - MARGIN, WIDTH - MARGIN] = 160
    return panel


def write_png(path, pixels):
    height, width, _ = pixels.shape
    raw = b"".join(b"\0" + pixels[j].tobytes() for j in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def main():
    x, y, z = tolmara.read_grid(os.path.join(HERE, "spectra.txt"))
    row = len(y) - 1
    spectrum = z[row]
    baselines = [fitted(x, y, z, row, m, o, "baseline") for m, o, _ in METHODS]
    corrected = [fitted(x, y, z, row, m, o, "subtract") for m, o, _ in METHODS]

    left = frame()
    low, high = min(spectrum.min(), min(b.min() for b in baselines)), spectrum.max()
    pad = 0.05 * (high - low)
    for b, (_, _, colour) in zip(baselines, METHODS):
        draw(left, x, b, low - pad, high + pad, colour)
    draw(left, x, spectrum, low - pad, high + pad, (0, 0, 0))

    right = frame()
    low = min(c.min() for c in corrected)
    high = max(c.max() for c in corrected)
    pad = 0.05 * (high - low)
    draw(right, x, numpy.zeros_like(x), low - pad, high + pad, (170, 170, 170))
    for c, (_, _, colour) in zip(corrected, METHODS):
        draw(right, x, c, low - pad, high + pad, colour)

    write_png(os.path.join(HERE, "..", "docs", "baseline-methods.png"),
              numpy.concatenate([left, right], axis=1))


if __name__ == "__main__":
    main()
