#!/usr/bin/env python3
"""Draws the level aid overlay, resources/leveler.png: a thin rule-of-thirds grid with a
horizon line and a centre cross, white at partial opacity on a transparent ground.
Run once from the repository root; the image is kept in the repository."""

import struct
import sys
import zlib

W, H = 320, 427


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main(path):
    alpha = [[0] * W for _ in range(H)]

    def plot(x, y, a):
        if 0 <= x < W and 0 <= y < H:
            alpha[y][x] = max(alpha[y][x], a)

    # Rule-of-thirds lines, one point wide.
    for i in (1, 2):
        x = round(W * i / 3)
        for y in range(H):
            plot(x, y, 90)
        y = round(H * i / 3)
        for x in range(W):
            plot(x, y, 90)
    # The horizon through the middle, dashed.
    cy, cx = H // 2, W // 2
    for x in range(W):
        if (x // 6) % 2 == 0:
            plot(x, cy, 140)
    # Centre cross with a small open gap in the middle.
    for d in range(6, 22):
        for t in (-1, 0, 1):
            a = 220 if t == 0 else 70
            plot(cx + d, cy + t, a)
            plot(cx - d, cy + t, a)
            plot(cx + t, cy + d, a)
            plot(cx + t, cy - d, a)

    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            row += [255, 255, 255, alpha[y][x]]
        rows.append(row)
    with open(path, "wb") as f:
        f.write(png(W, H, rows))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/leveler.png")
