#!/usr/bin/env python3
"""Writes the emulation's energy blocks (1000 unsigned 16-bit samples, low
byte first, per block): BlackCalEnergy.bin (black trap, within 0 to 1500),
WhiteCalEnergy.bin (white tile, within 10000 to 45000) and
MeasurementEnergy.bin (13 sample blocks, between the emulation's black
energy 40 and white energy 20000).  Run it in this folder."""
import math
import struct

SAMPLES = 1000


def block(values):
    return b"".join(struct.pack("<H", int(round(v))) for v in values)


def black(i):
    return 40 + 12 * math.sin(i / 37.0)


def white(i):
    x = (i - 520) / 330.0
    return 12000 + 26000 * math.exp(-x * x)


def measurement(n, i):
    # A smooth curve rising at a different place for every block.
    edge = 180 + 55 * n
    low = 0.04 + 0.02 * n
    high = 0.92 - 0.03 * n
    r = low + (high - low) / (1 + math.exp(-(i - edge) / 45.0))
    return 40 + 19960 * r


with open("BlackCalEnergy.bin", "wb") as f:
    f.write(block(black(i) for i in range(SAMPLES)))
with open("WhiteCalEnergy.bin", "wb") as f:
    f.write(block(white(i) for i in range(SAMPLES)))
with open("MeasurementEnergy.bin", "wb") as f:
    for n in range(13):
        f.write(block(measurement(n, i) for i in range(SAMPLES)))
