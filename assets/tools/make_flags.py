#!/usr/bin/env python3
"""Writes the language flags as pixel-aligned SVG files.

Each flag is described once in its own proportions; it is then sampled onto a
16 x 11 grid (normal screens) and a 32 x 22 grid (high-density screens).  A
pixel takes the colour of the shape that covers enough of it, checked from the
finest detail to the field, so that thin stripes survive at the small size.
A few pixels are then set by hand where sampling alone does not read well.
Every cell becomes a 1 x 1 rectangle in a viewBox of the grid size, merged
into runs, and the file asks for crisp edges.

Usage: make_flags.py OUTPUT_DIR
"""

import math
import os
import sys

SUPERSAMPLE = 8


# ---------------------------------------------------------------- Spain
ES_RED = "#c60b1e"
ES_YELLOW = "#ffc400"


def spain(u, v):
    """u, v in 0..1 across and down.  Red, yellow twice as tall, red."""
    return ES_YELLOW if 0.25 <= v < 0.75 else ES_RED


# Coat of arms: small hand-placed marks on the hoist side of the yellow band.
ES_ARMS = "#ad1519"
ES_ARMS_GOLD = "#c8a000"
ES_ARMS_LIGHT = "#e8e0d0"
ES_ARMS_1X = {
    (4, 4): ES_ARMS_GOLD, (5, 4): ES_ARMS_GOLD,
    (4, 5): ES_ARMS, (5, 5): ES_ARMS,
    (4, 6): ES_ARMS, (5, 6): ES_ARMS,
}
ES_ARMS_2X = {}
for x in range(8, 12):
    ES_ARMS_2X[(x, 8)] = ES_ARMS_GOLD          # crown
for x in range(8, 12):
    for y in range(9, 14):
        ES_ARMS_2X[(x, y)] = ES_ARMS              # shield
ES_ARMS_2X[(9, 10)] = ES_ARMS_LIGHT
ES_ARMS_2X[(10, 11)] = ES_ARMS_LIGHT
ES_ARMS_2X[(8, 13)] = ES_YELLOW                 # rounded foot
ES_ARMS_2X[(11, 13)] = ES_YELLOW
for y in range(9, 14):
    ES_ARMS_2X[(7, y)] = ES_ARMS_LIGHT          # pillars
    ES_ARMS_2X[(12, y)] = ES_ARMS_LIGHT


# ---------------------------------------------------------------- United Kingdom
UK_BLUE = "#012169"
UK_RED = "#c8102e"
UK_WHITE = "#ffffff"


def united_kingdom(u, v):
    """Drawn in its 60 x 30 units, stretched to the grid."""
    x, y = u * 60.0, v * 30.0
    if abs(x - 30) < 3 or abs(y - 15) < 3:
        return UK_RED
    if abs(x - 30) < 5 or abs(y - 15) < 5:
        return UK_WHITE
    scale = math.sqrt(1.25)
    # Distances from the two diagonals, positive below them.
    d1 = (y - x / 2.0) / scale
    d2 = (y - (30.0 - x / 2.0)) / scale
    left, top = x < 30, y < 15
    # Red lies on the lower side of the diagonal at the top of the hoist and
    # turns with it (counterchanged): the broad white stays uppermost there.
    if top and left:
        red = 0 < d1 < 2
    elif not top and not left:
        red = -2 < d1 < 0
    elif top and not left:
        red = -2 < d2 < 0
    else:
        red = 0 < d2 < 2
    if red:
        return UK_RED
    if abs(d1) < 3 or abs(d2) < 3:
        return UK_WHITE
    return UK_BLUE


# ---------------------------------------------------------------- Portugal
PT_GREEN = "#006600"
PT_RED = "#ff0000"
PT_YELLOW = "#ffe000"
PT_WHITE = "#ffffff"
PT_BLUE = "#003399"


def portugal(u, v):
    """Green two fifths, red three fifths; the sphere sits on the border."""
    x, y = u * 1.5, v  # height 1, width 1.5
    cx, cy = 0.6, 0.5
    r = math.hypot(x - cx, y - cy)
    # Shield (white inside a red border) over the sphere.
    if abs(x - cx) < 0.09 and cy - 0.12 < y < cy + 0.11:
        if abs(x - cx) < 0.05 and cy - 0.08 < y < cy + 0.07:
            return PT_WHITE
        return PT_RED
    if 0.17 < r < 0.25:
        return PT_YELLOW
    return PT_GREEN if x < cx else PT_RED


# At 16 x 11 the diagonals of the United Kingdom and the sphere of Portugal
# are drawn pixel by pixel; sampling gives ragged steps there.
UK_1X = [
    "WWBBBBWRRWBBBRWW",
    "RWWBBBWRRWBBRWWB",
    "BBRWWBWRRWRWWBBB",
    "BBBRWWWRRWWWBBBB",
    "WWWWWWWRRWWWWWWW",
    "RRRRRRRRRRRRRRRR",
    "WWWWWWWRRWWWWWWW",
    "BBBBWWWRRWWWRBBB",
    "BBBWWRWRRWBWWRBB",
    "BWWRBBWRRWBBBWWR",
    "WWRBBBWRRWBBBBWW",
]
UK_KEY = {"B": UK_BLUE, "W": UK_WHITE, "R": UK_RED}

PT_1X = [
    "GGGGGGRRRRRRRRRR",
    "GGGGGGRRRRRRRRRR",
    "GGGGGGRRRRRRRRRR",
    "GGGGGYYYRRRRRRRR",
    "GGGGYRRRYRRRRRRR",
    "GGGGYRWRYRRRRRRR",
    "GGGGYRRRYRRRRRRR",
    "GGGGGYYYRRRRRRRR",
    "GGGGGGRRRRRRRRRR",
    "GGGGGGRRRRRRRRRR",
    "GGGGGGRRRRRRRRRR",
]
PT_KEY = {"G": PT_GREEN, "R": PT_RED, "Y": PT_YELLOW, "W": PT_WHITE}


def grid(lines, key):
    return [[key[ch] for ch in line] for line in lines]


# ---------------------------------------------------------------- sampling
def sample(shape, width, height, thresholds):
    """Returns rows of colours.  thresholds: (colour, share) in the order of
    preference; the first colour covering at least its share of a pixel wins,
    otherwise the colour covering the most."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            counts = {}
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    u = (px + (sx + 0.5) / SUPERSAMPLE) / width
                    v = (py + (sy + 0.5) / SUPERSAMPLE) / height
                    c = shape(u, v)
                    counts[c] = counts.get(c, 0) + 1
            total = SUPERSAMPLE * SUPERSAMPLE
            chosen = None
            for colour, share in thresholds:
                if counts.get(colour, 0) >= share * total:
                    chosen = colour
                    break
            if chosen is None:
                chosen = max(counts.items(), key=lambda kv: kv[1])[0]
            row.append(chosen)
        rows.append(row)
    return rows


def apply(rows, overrides):
    for (x, y), colour in overrides.items():
        rows[y][x] = colour
    return rows


def to_svg(rows, title):
    height, width = len(rows), len(rows[0])
    counts = {}
    for row in rows:
        for c in row:
            counts[c] = counts.get(c, 0) + 1
    field = max(counts.items(), key=lambda kv: kv[1])[0]
    # Horizontal runs, then runs stacked on equal runs below them.
    runs = []
    for y, row in enumerate(rows):
        x = 0
        while x < width:
            end = x
            while end + 1 < width and row[end + 1] == row[x]:
                end += 1
            if row[x] != field:
                runs.append([x, y, end - x + 1, 1, row[x]])
            x = end + 1
    merged = []
    for run in runs:
        for m in merged:
            if m[0] == run[0] and m[2] == run[2] and m[4] == run[4] and m[1] + m[3] == run[1]:
                m[3] += 1
                break
        else:
            merged.append(run)
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<!-- {title}, {width} x {height} pixels. Written by tools/make_flags.py. -->',
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" shape-rendering="crispEdges">',
        f'  <rect width="{width}" height="{height}" fill="{field}"/>',
    ]
    for x, y, w, h, c in sorted(merged, key=lambda m: (m[4], m[1], m[0])):
        lines.append(f'  <rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{c}"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n", rows


def write(out_dir, name, rows, title):
    text, _ = to_svg(rows, title)
    with open(os.path.join(out_dir, name), "w", encoding="utf-8") as f:
        f.write(text)
    legend = {}
    for row in rows:
        print("".join(legend.setdefault(c, "abcdefghij"[len(legend)]) for c in row))
    print(name, legend)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "."
    uk = [(UK_RED, 0.30), (UK_WHITE, 0.40)]
    pt = [(PT_WHITE, 0.45), (PT_YELLOW, 0.35)]
    es = []
    write(out_dir, "flag_es.svg", apply(sample(spain, 16, 11, es), ES_ARMS_1X), "Flag of Spain")
    write(out_dir, "flag_es@2x.svg", apply(sample(spain, 32, 22, es), ES_ARMS_2X),
          "Flag of Spain")
    write(out_dir, "flag_en.svg", grid(UK_1X, UK_KEY), "Flag of the United Kingdom")
    write(out_dir, "flag_en@2x.svg", sample(united_kingdom, 32, 22, uk),
          "Flag of the United Kingdom")
    write(out_dir, "flag_pt.svg", grid(PT_1X, PT_KEY), "Flag of Portugal")
    write(out_dir, "flag_pt@2x.svg", sample(portugal, 32, 22, pt), "Flag of Portugal")


if __name__ == "__main__":
    main()
