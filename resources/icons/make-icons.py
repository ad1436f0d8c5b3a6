#!/usr/bin/env python3
"""Draws the program's icon at the sizes the desktop and the tray ask for.

A blue rounded square holding a white speech bubble with a small blue timer
mark: messages that run out. Pure Python (4x4 supersampling, zlib PNG), so it
needs nothing beyond the standard library. Run from this folder.
"""
import math
import struct
import zlib

BLUE = (19, 130, 213)
WHITE = (255, 255, 255)


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def colour_at(x, y):
    """Colour and alpha of the unit-square point (x, y), or None outside."""
    if not inside_round_rect(x, y, 0.02, 0.02, 0.98, 0.98, 0.2):
        return None
    bubble = inside_round_rect(x, y, 0.18, 0.2, 0.82, 0.68, 0.14) or \
        inside_triangle(x, y, (0.3, 0.62), (0.46, 0.62), (0.26, 0.84))
    if not bubble:
        return BLUE
    # timer: a ring with one hand, centred in the bubble
    d = math.hypot(x - 0.5, y - 0.44)
    if 0.13 <= d <= 0.17:
        return BLUE
    if abs(x - 0.5) <= 0.022 and 0.33 <= y <= 0.45:
        return BLUE
    if abs(y - 0.44) <= 0.022 and 0.5 <= x <= 0.58:
        return BLUE
    return WHITE


def render(size, samples=4):
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c:
                        r += c[0]; g += c[1]; b += c[2]; a += 1
            n = samples * samples
            row += bytes([r // a, g // a, b // a, 255 * a // n] if a else [0, 0, 0, 0])
        rows.append(bytes(row))
    return rows


def write_png(name, size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(render(size))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) \
        + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(name, "wb") as out:
        out.write(png)


for size in (16, 22, 32, 48, 64, 128, 256):
    write_png("pelto-%d.png" % size, size)
