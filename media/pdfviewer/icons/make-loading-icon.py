#!/usr/bin/env python3
"""Draws loading-icon.gif, the spinner the document viewer's style sheet puts
on a page that is still being drawn (Debian's pdf.js leaves it out).

A grey ring with a gap that turns in twelve steps, on white pages, so its
edges are blended with white and the rest is transparent. Pure Python (4x4
supersampling, our own GIF writer), so it needs nothing beyond the standard
library. Run from this folder.
"""
import math
import struct

SIZE = 24
STEPS = 12
DELAY = 8  # hundredths of a second per step
RADIUS = 8.0
WIDTH = 2.5
GAP = math.radians(90)
INK = (102, 102, 102)
LEVELS = 16  # palette: 0 transparent, 1..15 from white to the ink


def coverage(x, y, turn):
    dx, dy = x - SIZE / 2, y - SIZE / 2
    if abs(math.hypot(dx, dy) - RADIUS) > WIDTH / 2:
        return False
    angle = (math.atan2(dy, dx) - turn) % (2 * math.pi)
    return angle >= GAP


def frame(step, samples=4):
    turn = 2 * math.pi * step / STEPS
    pixels = []
    for py in range(SIZE):
        for px in range(SIZE):
            hits = sum(coverage(px + (sx + 0.5) / samples, py + (sy + 0.5) / samples, turn)
                       for sy in range(samples) for sx in range(samples))
            level = round(hits / (samples * samples) * (LEVELS - 2))
            pixels.append(0 if level == 0 else level + 1)
    return pixels


def palette():
    colours = [(255, 255, 255)]
    for i in range(1, LEVELS):
        t = (i - 1) / (LEVELS - 2)
        colours.append(tuple(round(255 + (c - 255) * t) for c in INK))
    return b"".join(bytes(c) for c in colours)


def lzw(pixels, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, bits, nbits = bytearray(), 0, 0

    def emit(code, size):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def reset():
        return {(i,): i for i in range(clear)}, end + 1, min_size + 1

    table, next_code, size = reset()
    emit(clear, size)
    word = ()
    for p in pixels:
        longer = word + (p,)
        if longer in table:
            word = longer
            continue
        emit(table[word], size)
        if next_code == 4096:
            emit(clear, size)
            table, next_code, size = reset()
        else:
            table[longer] = next_code
            next_code += 1
            # The reader adds its entry one code later, so it widens when
            # the table has passed the current width.
            if next_code > (1 << size) and size < 12:
                size += 1
        word = (p,)
    emit(table[word], size)
    emit(end, size)
    if nbits:
        out.append(bits & 0xFF)
    blocks = bytearray([min_size])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\x00")


def main():
    bits = (LEVELS - 1).bit_length()
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", SIZE, SIZE, 0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0)
    gif += palette()
    gif += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for step in range(STEPS):
        # Each step replaces the last one whole (disposal: back to background).
        gif += b"\x21\xf9\x04" + struct.pack("<BHBB", (2 << 2) | 1, DELAY, 0, 0)
        gif += b"\x2c" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        gif += lzw(frame(step), max(bits, 2))
    gif += b"\x3b"
    with open("loading-icon.gif", "wb") as f:
        f.write(gif)


if __name__ == "__main__":
    main()
