#!/usr/bin/env python3
"""Draws the patch programs' texture "Lumbrel.tga" (256 x 256, 24-bit TGA).

Made to show its orientation at a glance on a turning, lit surface:
- u runs left to right: a red arrow labelled "U" along the top, and the
  background warms from cool to warm from left to right;
- v runs top to bottom: a blue arrow labelled "V" down the left side, and the
  background lightens from top to bottom;
- a coloured border per side: top red, right gold, bottom blue, left green;
- a big "F" in the middle, which reads backwards when the image is mirrored;
- a round marker at texel (0, 0), the top-left corner;
- a checker of 32-texel cells with thin grid lines, so that the bend and the
  filtering of the surface show.

Standard library only. Usage: scripts/make_lumbrel.py [OUTPUT ...]
(default: the run folders of the two patch programs).
"""
import os
import struct
import sys

SIZE = 256

RED = (214, 58, 52)
GOLD = (236, 184, 44)
BLUE = (46, 92, 200)
GREEN = (52, 160, 84)
WHITE = (250, 248, 240)
INK = (32, 30, 40)

# 5 x 7 letters, "#" set.
LETTERS = {
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."],
}


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def background(x, y):
    # Cool teal on the left to warm peach on the right; darker at the top.
    cool, warm = (70, 130, 150), (230, 160, 120)
    base = mix(cool, warm, x / (SIZE - 1))
    shade = 0.72 + 0.28 * (y / (SIZE - 1))
    colour = tuple(round(c * shade) for c in base)
    glow = max(0.0, 1.0 - ((x - 132) ** 2 + (y - 130) ** 2) / (110.0 ** 2))
    colour = mix(colour, (255, 236, 190), 0.45 * glow * glow)
    if ((x // 32) + (y // 32)) % 2:
        colour = mix(colour, WHITE, 0.12)
    if x % 32 == 0 or y % 32 == 0:
        colour = mix(colour, WHITE, 0.35)
    return colour


def draw():
    img = [[background(x, y) for x in range(SIZE)] for y in range(SIZE)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(SIZE, y1)):
            for x in range(max(0, x0), min(SIZE, x1)):
                img[y][x] = colour

    # Borders, one colour per side; the corners belong to top and bottom.
    b = 8
    fill(0, 0, b, SIZE, GREEN)
    fill(SIZE - b, 0, SIZE, SIZE, GOLD)
    fill(0, 0, SIZE, b, RED)
    fill(0, SIZE - b, SIZE, SIZE, BLUE)

    # The big F: stem on the left, bars to the right, the short bar lower.
    bars = [(84, 60, 112, 200), (112, 60, 180, 86), (112, 116, 160, 140)]
    for x0, y0, x1, y1 in bars:
        fill(x0 - 3, y0 - 3, x1 + 3, y1 + 3, INK)
    for x0, y0, x1, y1 in bars:
        fill(x0, y0, x1, y1, WHITE)

    # u arrow along the top, pointing right.
    fill(40, 24, 200, 32, RED)
    for i in range(14):
        fill(200 + i, 14 + i, 201 + i, 42 - i, RED)
    # v arrow down the left side, pointing down.
    fill(22, 40, 30, 190, BLUE)
    for i in range(14):
        fill(12 + i, 190 + i, 40 - i, 191 + i, BLUE)

    def letter(ch, x0, y0, scale, colour):
        for edge, c in ((1, WHITE), (0, colour)):
            for row, bits in enumerate(LETTERS[ch]):
                for col, bit in enumerate(bits):
                    if bit == "#":
                        fill(x0 + col * scale - edge, y0 + row * scale - edge,
                             x0 + (col + 1) * scale + edge, y0 + (row + 1) * scale + edge, c)

    letter("U", 220, 12, 5, RED)
    letter("V", 14, 210, 5, BLUE)

    # The origin marker: a white disc with a dark rim at texel (0, 0).
    for y in range(SIZE):
        for x in range(SIZE):
            d = x * x + y * y
            if d <= 22 * 22:
                img[y][x] = WHITE if d <= 18 * 18 else INK
    return img


def tga(img):
    # Uncompressed true-colour, rows stored bottom first (descriptor 0), BGR.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, SIZE, SIZE, 24, 0)
    rows = []
    for row in reversed(img):
        rows.append(bytes(c for r, g, b in row for c in (b, g, r)))
    return header + b"".join(rows)


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    outputs = argv or [os.path.join(root, "examples", p, "Lumbrel.tga") for p in ("Velpin4", "Velpin5")]
    data = tga(draw())
    for path in outputs:
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])
