#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Whether two PNG files show the same picture: the same size and at most MAX_FRACTION of their
pixels apart (0: the same pixels). The printed page's text is drawn by the system's FreeType,
whose rasteriser differs in a few edge pixels from one release to the next (0.1 % between
Debian 12 and 13); the screens' pictures use the program's own glyphs and must be the same.
Usage: pictures_compare.py A.png B.png MAX_FRACTION"""
import struct
import sys
import zlib


def pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG")
    at, compressed = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            if depth != 8 or interlace != 0 or colour not in (0, 2, 6):
                raise SystemExit(f"{path}: not an 8-bit, non-interlaced grey, RGB or RGBA PNG")
        elif kind == b"IDAT":
            compressed += chunk
    size = {0: 1, 2: 3, 6: 4}[colour]
    raw, stride = zlib.decompress(compressed), width * size
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):  # the five PNG filters
            a = line[x - size] if x >= size else 0
            b = previous[x]
            c = previous[x - size] if x >= size else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, size, rows


a, b, most = pixels(sys.argv[1]), pixels(sys.argv[2]), float(sys.argv[3])
if a[:2] != b[:2]:
    print(f"{sys.argv[1]}: {a[0]}x{a[1]}, {sys.argv[2]}: {b[0]}x{b[1]}")
    sys.exit(1)
width, height = a[:2]
apart = sum(1 for y in range(height) for x in range(width)
            if a[3][y][x * a[2]:(x + 1) * a[2]] != b[3][y][x * b[2]:(x + 1) * b[2]])
if apart > most * width * height:
    print(f"{apart} of {width * height} pixels apart (at most {most * width * height:.0f})")
    sys.exit(1)
