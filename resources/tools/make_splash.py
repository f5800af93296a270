#!/usr/bin/env python3
"""Draws the splash picture (bitmap 1310) as a PNG: a faceted night-blue field with a vault
emblem and the product name, over a light band where the splash program paints its banner and
notice (at y 275 in the wide layout). Pure Python, no image library needed.

    python3 make_splash.py ../splash_1310.png
"""
import math
import struct
import sys
import zlib

W, H = 480, 300
BAND_TOP = 250  # the light band the banner and notice are painted on

GOLD = (226, 180, 84)
WHITE = (246, 248, 250)
BAND = (238, 241, 244)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def facet_shade(i, j, t):
    """A steady pseudo-random lightness for one triangle of the lattice."""
    h = (i * 73856093) ^ (j * 19349663) ^ (t * 83492791)
    h = (h ^ (h >> 13)) * 1274126177 & 0xFFFFFFFF
    return ((h & 0xFFFF) / 65535.0 - 0.5) * 0.16


def background(x, y):
    side, row = 48.0, 41.5
    a = y / row
    b = x / side - a * 0.5
    i, j = math.floor(a), math.floor(b)
    t = 1 if (a - i) + (b - j) > 1 else 0
    g = min(1.0, max(0.0, 0.55 * x / W + 0.45 * (1 - y / BAND_TOP)))
    base = mix((16, 28, 52), (31, 92, 108), g)
    shade = 1 + facet_shade(i, j, t)
    glow = 60 * math.exp(-(((x - 96) ** 2 + (y - 118) ** 2) / (95.0 ** 2)))
    return tuple(min(255.0, c * shade + glow * k) for c, k in zip(base, (0.55, 0.8, 0.9)))


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / l2))
    cx, cy = ax + t * dx - px, ay + t * dy - py
    return math.hypot(cx, cy)


def arc(cx, cy, rx, ry, a0, a1, n=14):
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * k / n)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * k / n))) for k in range(n + 1)]


# Stroke letters on a 1 x 1.5 box, y downwards; each is a list of polylines.
GLYPHS = {
    'T': [[(0, 0), (1, 0)], [(0.5, 0), (0.5, 1.5)]],
    'E': [[(1, 0), (0, 0), (0, 1.5), (1, 1.5)], [(0, 0.75), (0.8, 0.75)]],
    'S': [arc(0.5, 0.375, 0.5, 0.375, -25, -270) + arc(0.5, 1.125, 0.5, 0.375, -90, 155)],
    'A': [[(0, 1.5), (0.5, 0), (1, 1.5)], [(0.2, 1.0), (0.8, 1.0)]],
    'R': [[(0, 1.5), (0, 0), (0.5, 0)] + arc(0.5, 0.4, 0.45, 0.4, -90, 90) + [(0, 0.8)],
          [(0.5, 0.8), (1, 1.5)]],
    'L': [[(0, 0), (0, 1.5), (1, 1.5)]],
}


def text_segments(text, x0, y0, scale, advance):
    segs = []
    for n, ch in enumerate(text):
        for line in GLYPHS[ch]:
            pts = [(x0 + n * advance + px * scale, y0 + py * scale) for px, py in line]
            segs += [(pts[k][0], pts[k][1], pts[k + 1][0], pts[k + 1][1]) for k in range(len(pts) - 1)]
    return segs


def hexagon(cx, cy, r):
    pts = [(cx + r * math.sin(math.radians(60 * k)), cy - r * math.cos(math.radians(60 * k)))
           for k in range(7)]
    return [(pts[k][0], pts[k][1], pts[k + 1][0], pts[k + 1][1]) for k in range(6)]


def inside_keyhole(x, y, cx, cy):
    """Signed distance (negative inside) to a keyhole: a circle above a widening slot."""
    circle = math.hypot(x - cx, y - (cy - 12)) - 13
    top, bottom = cy - 4, cy + 30
    if y < top or y > bottom:
        slot = max(top - y, y - bottom)
    else:
        half = 5 + 6 * (y - top) / (bottom - top)
        slot = abs(x - cx) - half
    return min(circle, slot)


def coverage(d, half):
    return max(0.0, min(1.0, half + 0.5 - d))


def main(path):
    name = text_segments("TESSAREL", 184, 96, 24, 33)
    name_box = (176, 88, 460, 140)
    emblem = hexagon(96, 118, 62) + hexagon(96, 118, 52)
    rule = [(184, 158, 446, 158)]

    rows = []
    for y in range(H):
        row = bytearray([0])  # filter type: none
        for x in range(W):
            if y >= BAND_TOP + 3:
                fade = (y - BAND_TOP - 3) / (H - BAND_TOP)
                c = mix(BAND, (226, 231, 236), fade)
            elif y >= BAND_TOP:
                c = GOLD
            else:
                acc = [0.0, 0.0, 0.0]
                for sx, sy in ((0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75)):
                    p = background(x + sx, y + sy)
                    acc = [acc[k] + p[k] / 4 for k in range(3)]
                c = tuple(acc)
                px, py = x + 0.5, y + 0.5
                if abs(px - 96) < 70 and abs(py - 118) < 70:
                    d = min(seg_dist(px, py, *s) for s in emblem)
                    c = mix(c, GOLD, coverage(d, 1.6))
                    c = mix(c, GOLD, max(0.0, min(1.0, 0.5 - inside_keyhole(px, py, 96, 118))))
                if name_box[0] <= px <= name_box[2] and name_box[1] <= py <= name_box[3]:
                    d = min(seg_dist(px, py, *s) for s in name)
                    c = mix(c, WHITE, coverage(d, 2.4))
                if 150 < py < 166:
                    d = min(seg_dist(px, py, *s) for s in rule)
                    c = mix(c, GOLD, 0.8 * coverage(d, 0.6))
            row += bytes(int(round(max(0, min(255, v)))) for v in c)
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "splash_1310.png")
