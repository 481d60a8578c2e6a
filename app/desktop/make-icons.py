#!/usr/bin/env python3
"""Draws the application icon (a calm round face) as PNG files for the hicolor theme.

Usage: make-icons.py <output folder>
Writes <output folder>/<N>x<N>/apps/com.dorarizavudozo.zuvo.png for each size. Only the
standard library: each pixel is sampled 4 x 4 times for smooth edges.
"""
import math
import os
import struct
import sys
import zlib

APP_ID = "com.dorarizavudozo.zuvo"
SIZES = (16, 24, 32, 48, 64, 128, 256)

DISC = (0x3A, 0x9D, 0x8F)   # the tray face's calm green-teal
RIM = (0x2B, 0x7A, 0x6F)
INK = (0x1F, 0x2D, 0x2B)


def shape_at(x, y):
    """Colour (r, g, b) or None at a point of the unit square (0..1, y down)."""
    cx, cy = 0.5, 0.5
    r = math.hypot(x - cx, y - cy)
    if r > 0.47:
        return None
    # Eyes: two small discs.
    for ex in (0.36, 0.64):
        if math.hypot(x - ex, y - 0.42) < 0.055:
            return INK
    # Smile: an arc band under the eyes.
    sr = math.hypot(x - 0.5, y - 0.50)
    if 0.17 < sr < 0.225 and y > 0.58:
        return INK
    if r > 0.43:
        return RIM
    return DISC


def render(size):
    samples = 4
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter type: none
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    colour = shape_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = acc[3]
            if n == 0:
                row += bytes(4)
            else:
                row += bytes((acc[0] // n, acc[1] // n, acc[2] // n, round(255 * n / samples**2)))
        rows.append(bytes(row))
    return png(size, size, b"".join(rows))


def png(width, height, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for size in SIZES:
        folder = os.path.join(sys.argv[1], f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, APP_ID + ".png"), "wb") as out:
            out.write(render(size))


if __name__ == "__main__":
    main()
