#!/usr/bin/env python3
"""Draws every picture Korvalin embeds and writes it under resources/.

Standard library only. Shapes are signed distance functions (negative inside, in pixels);
a pixel's coverage is its distance from the edge, clamped to one pixel, which gives
anti-aliased edges without supersampling. Layers are composited premultiplied and written
as straight-alpha RGBA (or RGB) PNG files; the program icon is an ICO of PNG entries.

The build does not run this script: its output is committed. Run it after changing a
picture:  python3 resources/tools/draw.py [--out DIR]
"""
import argparse
import math
import os
import struct
import zlib

# ---------------------------------------------------------------------------------------------
# Colours


def rgba(text, alpha=1.0):
    """'#RRGGBB' -> (r, g, b, a) with components 0..1."""
    text = text.lstrip("#")
    return (int(text[0:2], 16) / 255, int(text[2:4], 16) / 255, int(text[4:6], 16) / 255, alpha)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def with_alpha(colour, alpha):
    return colour[:3] + (colour[3] * alpha,)


# ---------------------------------------------------------------------------------------------
# Shapes: a distance function and a bounding box (x0, y0, x1, y1) outside which it is empty.


class Shape:
    def __init__(self, distance, box):
        self.distance = distance
        self.box = box

    def __or__(self, other):
        return union(self, other)

    def __sub__(self, other):
        return subtract(self, other)

    def __and__(self, other):
        return intersect(self, other)


def _grow(box, by):
    return (box[0] - by, box[1] - by, box[2] + by, box[3] + by)


def circle(cx, cy, r):
    return Shape(lambda x, y: math.hypot(x - cx, y - cy) - r, (cx - r, cy - r, cx + r, cy + r))


def ellipse(cx, cy, rx, ry):
    def distance(x, y):
        dx, dy = (x - cx) / rx, (y - cy) / ry
        gradient = 2 * math.hypot(dx / rx, dy / ry)
        if gradient < 1e-9:
            return -min(rx, ry)
        return (dx * dx + dy * dy - 1) / gradient

    return Shape(distance, (cx - rx, cy - ry, cx + rx, cy + ry))


def rounded_rect(x0, y0, x1, y1, r=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2, (y1 - y0) / 2
    r = min(r, hx, hy)

    def distance(x, y):
        qx = abs(x - cx) - hx + r
        qy = abs(y - cy) - hy + r
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r

    return Shape(distance, (x0, y0, x1, y1))


def polygon(points):
    """Any simple polygon, exact distance (even-odd inside test)."""
    pts = list(points)

    def distance(x, y):
        best = float("inf")
        inside = False
        j = len(pts) - 1
        for i in range(len(pts)):
            ax, ay = pts[j]
            bx, by = pts[i]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            length = ex * ex + ey * ey
            t = 0.0 if length == 0 else max(0.0, min(1.0, (wx * ex + wy * ey) / length))
            d = (wx - ex * t) ** 2 + (wy - ey * t) ** 2
            if d < best:
                best = d
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
            j = i
        return -math.sqrt(best) if inside else math.sqrt(best)

    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    return Shape(distance, (min(xs), min(ys), max(xs), max(ys)))


def _segment_distance(x, y, ax, ay, bx, by):
    ex, ey = bx - ax, by - ay
    length = ex * ex + ey * ey
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - ax) * ex + (y - ay) * ey) / length))
    return math.hypot(x - ax - ex * t, y - ay - ey * t)


def polyline(points, width):
    """A stroked open path with round caps and joins."""
    pts = list(points)
    half = width / 2
    segments = list(zip(pts, pts[1:])) or [(pts[0], pts[0])]

    def distance(x, y):
        return min(_segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in segments) - half

    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    return Shape(distance, (min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half))


def line(x0, y0, x1, y1, width):
    return polyline([(x0, y0), (x1, y1)], width)


def arc_points(cx, cy, r, start_degrees, end_degrees, steps=None):
    """Points along an arc; angles in degrees, clockwise on screen (y grows downwards)."""
    steps = steps or max(6, int(abs(end_degrees - start_degrees) / 6))
    return [
        (cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a)))
        for a in (start_degrees + (end_degrees - start_degrees) * i / steps for i in range(steps + 1))
    ]


def ring(cx, cy, r, width):
    half = width / 2
    return Shape(lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - half, _grow((cx - r, cy - r, cx + r, cy + r), half))


def union(*shapes):
    return Shape(
        lambda x, y: min(s.distance(x, y) for s in shapes),
        (min(s.box[0] for s in shapes), min(s.box[1] for s in shapes), max(s.box[2] for s in shapes), max(s.box[3] for s in shapes)),
    )


def smooth_union(a, b, k):
    """Union with a rounded fillet of size k where the two shapes meet."""

    def distance(x, y):
        da, db = a.distance(x, y), b.distance(x, y)
        h = max(0.0, min(1.0, 0.5 + 0.5 * (db - da) / k))
        return db + (da - db) * h - k * h * (1 - h)

    return Shape(distance, _grow(union(a, b).box, k))


def subtract(a, b):
    return Shape(lambda x, y: max(a.distance(x, y), -b.distance(x, y)), a.box)


def intersect(a, b):
    box = (max(a.box[0], b.box[0]), max(a.box[1], b.box[1]), min(a.box[2], b.box[2]), min(a.box[3], b.box[3]))
    return Shape(lambda x, y: max(a.distance(x, y), b.distance(x, y)), box)


def outline(shape, width):
    """The shape's edge as a band of the given width, centred on the edge."""
    half = width / 2
    return Shape(lambda x, y: abs(shape.distance(x, y)) - half, _grow(shape.box, half))


def offset(shape, dx, dy):
    box = shape.box
    return Shape(lambda x, y: shape.distance(x - dx, y - dy), (box[0] + dx, box[1] + dy, box[2] + dx, box[3] + dy))


def transform(shape, cx, cy, degrees=0.0, scale=1.0):
    """The shape rotated by degrees (clockwise on screen) and scaled about (cx, cy)."""
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))

    def distance(x, y):
        dx, dy = (x - cx) / scale, (y - cy) / scale
        return shape.distance(cx + dx * c + dy * s, cy - dx * s + dy * c) * scale

    corners = [(shape.box[0], shape.box[1]), (shape.box[2], shape.box[1]), (shape.box[0], shape.box[3]), (shape.box[2], shape.box[3])]
    moved = [(cx + ((px - cx) * c - (py - cy) * s) * scale, cy + ((px - cx) * s + (py - cy) * c) * scale) for px, py in corners]
    xs = [p[0] for p in moved]
    ys = [p[1] for p in moved]
    return Shape(distance, (min(xs), min(ys), max(xs), max(ys)))


# ---------------------------------------------------------------------------------------------
# Paints: colour at a point.


def solid(colour):
    return lambda x, y: colour


def linear(x0, y0, x1, y1, c0, c1):
    ex, ey = x1 - x0, y1 - y0
    length = ex * ex + ey * ey or 1.0

    def paint(x, y):
        t = max(0.0, min(1.0, ((x - x0) * ex + (y - y0) * ey) / length))
        return mix(c0, c1, t)

    return paint


def radial(cx, cy, r, c0, c1):
    def paint(x, y):
        return mix(c0, c1, max(0.0, min(1.0, math.hypot(x - cx, y - cy) / r)))

    return paint


# ---------------------------------------------------------------------------------------------
# Canvas


class Canvas:
    """Premultiplied RGBA floats 0..1, row-major."""

    def __init__(self, width, height, background=None):
        self.width = width
        self.height = height
        self.pixels = [0.0] * (width * height * 4)
        if background:
            self.fill(rounded_rect(0, 0, width, height), solid(background))

    def fill(self, shape, paint, soft=1.0, opacity=1.0):
        """Composites paint over the canvas where shape covers it. soft > 1 blurs the edge
        over that many pixels (glows and shadows)."""
        if isinstance(paint, tuple):
            paint = solid(paint)
        margin = soft
        x0 = max(0, int(math.floor(shape.box[0] - margin)))
        y0 = max(0, int(math.floor(shape.box[1] - margin)))
        x1 = min(self.width, int(math.ceil(shape.box[2] + margin)))
        y1 = min(self.height, int(math.ceil(shape.box[3] + margin)))
        distance = shape.distance
        px = self.pixels
        for y in range(y0, y1):
            cy = y + 0.5
            row = y * self.width
            for x in range(x0, x1):
                cx = x + 0.5
                coverage = 0.5 - distance(cx, cy) / soft
                if coverage <= 0.0:
                    continue
                if coverage > 1.0:
                    coverage = 1.0
                r, g, b, a = paint(cx, cy)
                a *= coverage * opacity
                if a <= 0.0:
                    continue
                i = (row + x) * 4
                keep = 1.0 - a
                px[i] = r * a + px[i] * keep
                px[i + 1] = g * a + px[i + 1] * keep
                px[i + 2] = b * a + px[i + 2] * keep
                px[i + 3] = a + px[i + 3] * keep

    def shadow(self, shape, dx, dy, blur, colour):
        self.fill(offset(shape, dx, dy), solid(colour), soft=blur)

    def straight_rows(self, alpha=True):
        """Rows of 8-bit straight RGBA (or RGB composited on black) bytes."""
        rows = []
        channels = 4 if alpha else 3
        for y in range(self.height):
            row = bytearray(self.width * channels)
            base = y * self.width * 4
            for x in range(self.width):
                i = base + x * 4
                r, g, b, a = self.pixels[i : i + 4]
                if alpha:
                    if a > 0.0:
                        r, g, b = r / a, g / a, b / a
                    values = (r, g, b, a)
                else:
                    values = (r, g, b)
                for c, v in enumerate(values):
                    row[x * channels + c] = max(0, min(255, int(round(v * 255))))
            rows.append(bytes(row))
        return rows


# ---------------------------------------------------------------------------------------------
# PNG and ICO


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _filter_rows(rows, bpp):
    """Each row with the PNG filter that leaves the smallest sum of magnitudes."""
    out = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        candidates = []
        n = len(row)
        none = bytes(row)
        sub = bytes((row[i] - (row[i - bpp] if i >= bpp else 0)) & 0xFF for i in range(n))
        up = bytes((row[i] - previous[i]) & 0xFF for i in range(n))
        paeth = bytes(
            (row[i] - _paeth(row[i - bpp] if i >= bpp else 0, previous[i], previous[i - bpp] if i >= bpp else 0)) & 0xFF
            for i in range(n)
        )
        for kind, data in ((0, none), (1, sub), (2, up), (4, paeth)):
            score = sum(v if v < 128 else 256 - v for v in data)
            candidates.append((score, kind, data))
        _, kind, data = min(candidates, key=lambda c: (c[0], c[1]))
        out.append(kind)
        out += data
        previous = row
    return bytes(out)


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_bytes(canvas, alpha=True):
    rows = canvas.straight_rows(alpha)
    colour_type = 6 if alpha else 2
    header = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, colour_type, 0, 0, 0)
    data = zlib.compress(_filter_rows(rows, 4 if alpha else 3), 9)
    return b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", data) + _chunk(b"IEND", b"")


def ico_bytes(canvases):
    """An icon file of PNG-compressed 32-bit entries, one per canvas (square, up to 256)."""
    images = [png_bytes(c) for c in canvases]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset_ = 6 + 16 * len(images)
    for canvas, image in zip(canvases, images):
        side = canvas.width % 256  # 0 means 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset_)
        offset_ += len(image)
    return out + b"".join(images)


# ---------------------------------------------------------------------------------------------
# A stroke font for the few letters the button pictures carry. Glyphs are polylines in a box
# 1 high (top 0, baseline 1); widths beside them.

GLYPHS = {
    "A": (0.66, [[(0, 1), (0.33, 0), (0.66, 1)], [(0.12, 0.64), (0.54, 0.64)]]),
    "B": (0.6, [[(0, 0.5), (0, 0), (0.3, 0)] + arc_points(0.3, 0.25, 0.25, -90, 90) + [(0, 0.5)],
                [(0, 0.5), (0.33, 0.5)] + arc_points(0.33, 0.75, 0.25, -90, 90) + [(0, 1), (0, 0.5)]]),
    "X": (0.62, [[(0, 0), (0.62, 1)], [(0.62, 0), (0, 1)]]),
    "Y": (0.64, [[(0, 0), (0.32, 0.5), (0.64, 0)], [(0.32, 0.5), (0.32, 1)]]),
    "L": (0.5, [[(0, 0), (0, 1), (0.5, 1)]]),
    "R": (0.6, [[(0, 1), (0, 0), (0.3, 0)] + arc_points(0.3, 0.25, 0.25, -90, 90) + [(0, 0.5)], [(0.26, 0.5), (0.6, 1)]]),
    "T": (0.6, [[(0, 0), (0.6, 0)], [(0.3, 0), (0.3, 1)]]),
    "1": (0.36, [[(0.04, 0.2), (0.3, 0), (0.3, 1)]]),
    "2": (0.6, [arc_points(0.3, 0.29, 0.29, 195, 380) + [(0.02, 1), (0.62, 1)]]),
    "3": (0.58, [arc_points(0.29, 0.25, 0.25, 200, 450), arc_points(0.29, 0.74, 0.26, 270, 520)]),
}


def text_shape(text, cx, cy, height, weight):
    """The text centred on (cx, cy), letters `height` pixels tall, strokes `weight` wide."""
    gap = 0.28
    total = sum(GLYPHS[ch][0] for ch in text) + gap * (len(text) - 1)
    x = cx - total * height / 2
    top = cy - height / 2
    parts = []
    for ch in text:
        width, strokes = GLYPHS[ch]
        for stroke in strokes:
            parts.append(polyline([(x + px * height, top + py * height) for px, py in stroke], weight))
        x += (width + gap) * height
    return union(*parts)


# ---------------------------------------------------------------------------------------------
# Palette

WHITE = rgba("#FFFFFF")
ACCENT_TOP = rgba("#42A5F5")     # Blue 400
ACCENT_BOTTOM = rgba("#3949AB")  # Indigo 600
CARD = rgba("#14171E", 0.88)
CARD_EDGE = rgba("#FFFFFF", 0.09)
SHADOW = rgba("#000000", 0.35)

# ---------------------------------------------------------------------------------------------
# The stylised gamepad of the program icon and the toast icon, in a box of side `s` at (x, y).


def gamepad_silhouette(x, y, s):
    def p(u, v):
        return x + u * s, y + v * s

    body = rounded_rect(*p(0.14, 0.30), *p(0.86, 0.60), 0.14 * s)
    left = polyline([p(0.29, 0.45), p(0.21, 0.69)], 0.23 * s)
    right = polyline([p(0.71, 0.45), p(0.79, 0.69)], 0.23 * s)
    return smooth_union(smooth_union(body, left, 0.05 * s), right, 0.05 * s)


def gamepad_holes(x, y, s, detail=True):
    def p(u, v):
        return x + u * s, y + v * s

    arm, thick = 0.10 * s, 0.042 * s
    dx, dy = p(0.31, 0.45)
    holes = [
        rounded_rect(dx - arm, dy - thick, dx + arm, dy + thick, thick * 0.5),
        rounded_rect(dx - thick, dy - arm, dx + thick, dy + arm, thick * 0.5),
    ]
    bx, by = p(0.69, 0.45)
    spread, radius = 0.068 * s, 0.036 * s
    if detail:
        holes += [circle(bx, by - spread, radius), circle(bx, by + spread, radius),
                  circle(bx - spread, by, radius), circle(bx + spread, by, radius)]
    else:
        holes += [circle(bx - spread * 0.7, by + spread * 0.3, radius * 1.4), circle(bx + spread * 0.7, by - spread * 0.3, radius * 1.4)]
    return union(*holes)


def program_icon(side):
    c = Canvas(side, side)
    inset = side * 0.04
    radius = side * 0.22
    tile = rounded_rect(inset, inset, side - inset, side - inset, radius)
    if side >= 48:
        c.shadow(tile, 0, side * 0.015, side * 0.03, rgba("#000000", 0.30))
    c.fill(tile, linear(0, 0, side, side, ACCENT_TOP, ACCENT_BOTTOM))
    # A soft light from above on the upper half of the tile.
    c.fill(tile & rounded_rect(inset, inset, side - inset, side * 0.5, radius),
           linear(0, inset, 0, side * 0.5, rgba("#FFFFFF", 0.18), rgba("#FFFFFF", 0.0)))
    if side >= 32:
        c.fill(outline(tile, max(1.0, side / 64)), solid(rgba("#FFFFFF", 0.16)))
    pad_box = side * 0.84
    px, py = (side - pad_box) / 2, (side - pad_box) / 2 + side * 0.03
    pad = gamepad_silhouette(px, py, pad_box)
    if side >= 32:
        c.shadow(pad, 0, side * 0.02, side * 0.035, rgba("#0D1440", 0.45))
    c.fill(pad - gamepad_holes(px, py, pad_box, detail=side >= 24), solid(WHITE))
    return c


# ---------------------------------------------------------------------------------------------
# Overlay pictures. A toast is a card 360 wide (x 20..380) on a 400 wide layer: the header
# picture on top, the body picture stretched to the text's height, the bottom edge under it.

CARD_LEFT, CARD_RIGHT, CARD_RADIUS = 20, 380, 14


def overlay_crosshair():
    c = Canvas(64, 64)
    centre = 32
    ticks = [((centre, centre - 21), (centre, centre - 9)), ((centre, centre + 9), (centre, centre + 21)),
             ((centre - 21, centre), (centre - 9, centre)), ((centre + 9, centre), (centre + 21, centre))]
    # Dark halo first so the white strokes read on bright and dark scenes alike.
    for a, b in ticks:
        c.fill(line(*a, *b, 5.0), solid(rgba("#000000", 0.55)), soft=1.6)
    c.fill(circle(centre, centre, 3.6), solid(rgba("#000000", 0.55)), soft=1.6)
    c.fill(ring(centre, centre, 27, 3.2), solid(rgba("#000000", 0.30)), soft=1.4)
    c.fill(ring(centre, centre, 27, 1.4), solid(rgba("#FFFFFF", 0.55)))
    for a, b in ticks:
        c.fill(line(*a, *b, 2.6), solid(WHITE))
    c.fill(circle(centre, centre, 2.1), solid(WHITE))
    return c


def overlay_background():
    c = Canvas(400, 520)
    card = rounded_rect(CARD_LEFT, 0, CARD_RIGHT, 520 + CARD_RADIUS * 2, CARD_RADIUS)
    c.fill(card, linear(0, 0, 0, 160, rgba("#1C2029", 0.90), CARD))
    c.fill(outline(card, 1.0), solid(CARD_EDGE))
    return c


def overlay_background_bottom():
    c = Canvas(400, 20)
    card = rounded_rect(CARD_LEFT, -CARD_RADIUS * 2, CARD_RIGHT, 16, CARD_RADIUS)
    c.shadow(card, 0, 2, 4, rgba("#000000", 0.30))
    c.fill(card, solid(CARD))
    c.fill(outline(card, 1.0), solid(CARD_EDGE))
    return c


def overlay_background_icon():
    """The band behind the icon and the header text (drawn 12 below the toast's top)."""
    c = Canvas(400, 42)
    band = rounded_rect(CARD_LEFT + 30, 0, CARD_RIGHT - 14, 42, 9)
    c.fill(band, linear(CARD_LEFT, 0, CARD_RIGHT, 0, with_alpha(ACCENT_TOP, 0.34), rgba("#42A5F5", 0.0)))
    c.fill(line(CARD_LEFT + 34, 41.2, CARD_RIGHT - 60, 41.2, 1.2), linear(CARD_LEFT, 0, CARD_RIGHT - 60, 0, with_alpha(ACCENT_TOP, 0.6), rgba("#42A5F5", 0.0)))
    return c


def overlay_header():
    """The top layer: a gloss along the card's top edge, a frame round the icon (42 x 42 at
    50, 12; its corners masked round) and a rule between the header row and the body."""
    c = Canvas(400, 83)
    card = rounded_rect(CARD_LEFT, 0, CARD_RIGHT, 200, CARD_RADIUS)
    c.fill(outline(card, 1.2) & rounded_rect(0, 0, 400, 24), linear(0, 0, 0, 24, rgba("#FFFFFF", 0.22), rgba("#FFFFFF", 0.0)))
    icon = rounded_rect(50, 12, 92, 54, 9)
    square = rounded_rect(50, 12, 92, 54)
    c.fill(square - icon, solid(rgba("#181B22")))
    c.fill(outline(icon, 1.4), solid(rgba("#FFFFFF", 0.28)))
    c.fill(line(CARD_LEFT + 20, 63.5, CARD_RIGHT - 20, 63.5, 1.0),
           linear(CARD_LEFT, 0, CARD_RIGHT, 0, rgba("#FFFFFF", 0.18), rgba("#FFFFFF", 0.02)))
    return c


def toast_icon_gamepad():
    c = Canvas(42, 42, rgba("#000000"))
    c.fill(rounded_rect(0, 0, 42, 42), linear(0, 0, 42, 42, ACCENT_TOP, ACCENT_BOTTOM))
    c.fill(rounded_rect(0, 0, 42, 21), linear(0, 0, 0, 21, rgba("#FFFFFF", 0.14), rgba("#FFFFFF", 0.0)))
    pad = gamepad_silhouette(3, 5, 36)
    c.shadow(pad, 0, 1, 2, rgba("#0D1440", 0.45))
    c.fill(pad - gamepad_holes(3, 5, 36), solid(WHITE))
    return c


def toast_icon_bell():
    c = Canvas(42, 42, rgba("#000000"))
    c.fill(rounded_rect(0, 0, 42, 42), linear(0, 0, 42, 42, rgba("#AB47BC"), rgba("#5E35B1")))
    c.fill(rounded_rect(0, 0, 42, 21), linear(0, 0, 0, 21, rgba("#FFFFFF", 0.14), rgba("#FFFFFF", 0.0)))
    dome = smooth_union(circle(21, 17, 8.5), polygon([(12.5, 17), (29.5, 17), (31.5, 28.5), (10.5, 28.5)]), 2.0)
    bell = smooth_union(dome, rounded_rect(8.5, 27, 33.5, 30.5, 1.75), 1.0)
    clapper = circle(21, 33, 3.2)
    c.shadow(bell | clapper, 0, 1, 2, rgba("#1A0A40", 0.45))
    c.fill(bell | clapper | rounded_rect(19.6, 6.5, 22.4, 10, 1.4), solid(WHITE))
    return c


# ---------------------------------------------------------------------------------------------
# Window and page pictures


def settings_glyph():
    """A white gear for the title bar, 32 x 32."""
    c = Canvas(32, 32)
    teeth = [transform(rounded_rect(13.4, 1.8, 18.6, 9, 1.2), 16, 16, a) for a in range(0, 360, 45)]
    gear = union(circle(16, 16, 10.5), *teeth) - circle(16, 16, 4.4)
    c.fill(gear, solid(WHITE))
    return c


def status_badge(colour, glyph):
    c = Canvas(24, 24)
    disc = circle(12, 12, 11)
    c.fill(disc, linear(0, 0, 0, 24, mix(colour, WHITE, 0.12), mix(colour, rgba("#000000"), 0.12)))
    c.fill(glyph, solid(WHITE))
    return c


def arrow_head(tip_x, tip_y, degrees, size):
    """A filled triangle pointing along degrees (clockwise on screen) with its tip at tip."""
    a = math.radians(degrees)
    ux, uy = math.cos(a), math.sin(a)
    bx, by = tip_x - ux * size, tip_y - uy * size
    nx, ny = -uy * size * 0.62, ux * size * 0.62
    return polygon([(tip_x, tip_y), (bx + nx, by + ny), (bx - nx, by - ny)])


def arc_arrow_head(cx, cy, r, end_degrees, size):
    """An arrow head continuing an arc that ends at end_degrees (clockwise)."""
    end = math.radians(end_degrees)
    ex, ey = cx + r * math.cos(end), cy + r * math.sin(end)
    direction = end_degrees + 90
    return arrow_head(ex + math.cos(math.radians(direction)) * size * 0.85,
                      ey + math.sin(math.radians(direction)) * size * 0.85, direction, size)


def circular_arrows(cx, cy, r, width, head):
    """Two arcs chasing each other round a circle, each with an arrow head (refresh)."""
    parts = []
    for start in (-60, 120):
        end = start + 135
        parts.append(polyline(arc_points(cx, cy, r, start, end), width))
        parts.append(arc_arrow_head(cx, cy, r, end, head))
    return union(*parts)


def update_pictures():
    check = status_badge(rgba("#2196F3"), circular_arrows(12, 12, 5.6, 2.0, 3.6))
    down = union(line(12, 5.5, 12, 13.5, 2.2), arrow_head(12, 16.0, 90, 5.0), line(6.5, 18.2, 17.5, 18.2, 2.0))
    available = status_badge(rgba("#FF9800"), down)
    ok = status_badge(rgba("#4CAF50"), polyline([(6.8, 12.4), (10.4, 16.0), (17.4, 8.4)], 2.4))
    failed = status_badge(rgba("#F44336"), union(line(12, 6.2, 12, 13.2, 2.6), circle(12, 17.4, 1.5)))
    return {"update-check.png": check, "update-available.png": available, "update-ok.png": ok, "update-failed.png": failed}


def heart(cx, cy, s):
    """A heart of width about 2 s centred on (cx, cy)."""
    lobes = circle(cx - s * 0.5, cy - s * 0.25, s * 0.55) | circle(cx + s * 0.5, cy - s * 0.25, s * 0.55)
    point = polygon([(cx - s * 1.02, cy - s * 0.08), (cx + s * 1.02, cy - s * 0.08), (cx, cy + s * 0.95)])
    return smooth_union(lobes, point, s * 0.12)


def donate_picture(hover):
    c = Canvas(128, 128)
    disc = circle(64, 64, 58)
    top, bottom = (rgba("#FF6E8A"), rgba("#E91E63")) if not hover else (rgba("#FF8FA6"), rgba("#F50057"))
    if hover:
        c.fill(circle(64, 64, 58), solid(rgba("#FF4081", 0.55)), soft=10)
    c.shadow(disc, 0, 3, 6, rgba("#000000", 0.28))
    c.fill(disc, linear(0, 6, 0, 122, top, bottom))
    c.fill(disc & rounded_rect(0, 0, 128, 64), linear(0, 6, 0, 64, rgba("#FFFFFF", 0.22), rgba("#FFFFFF", 0.0)))
    c.fill(outline(disc, 2.0), solid(rgba("#FFFFFF", 0.25)))
    size = 27 if not hover else 30
    shape = heart(64, 66, size)
    c.shadow(shape, 0, 3, 5, rgba("#7A0030", 0.40))
    c.fill(shape, solid(WHITE))
    return c


def reload_binds():
    """A small green circular arrow, 32 x 32."""
    c = Canvas(32, 32)
    green = rgba("#43A047")
    start, end, r = -20, 245, 10
    c.fill(polyline(arc_points(16, 16, r, start, end), 3.6), solid(green))
    c.fill(arc_arrow_head(16, 16, r, end, 8.5), solid(green))
    return c


# ---------------------------------------------------------------------------------------------
# Controller pictures (the controllers page), 64 x 64.


def ds4_picture():
    c = Canvas(64, 64)
    body = rounded_rect(8, 19, 56, 39, 9)
    left = polyline([(17, 31), (11, 49)], 13)
    right = polyline([(47, 31), (53, 49)], 13)
    shell = smooth_union(smooth_union(body, left, 4), right, 4)
    c.shadow(shell, 0, 1.5, 2.5, rgba("#000000", 0.35))
    c.fill(shell, linear(0, 18, 0, 56, rgba("#3D4452"), rgba("#1F232B")))
    c.fill(outline(shell, 1.2), solid(rgba("#8A94A8", 0.9)))
    c.fill(rounded_rect(24, 19.5, 40, 30, 2.5), linear(0, 19, 0, 30, rgba("#505A6C"), rgba("#2E3440")))
    c.fill(rounded_rect(27, 19.2, 37, 20.4, 0.6), solid(rgba("#5AB0FF")))  # light bar
    arm, thick = 4.6, 1.8
    c.fill(rounded_rect(16 - arm, 29 - thick, 16 + arm, 29 + thick, 0.8) | rounded_rect(16 - thick, 29 - arm, 16 + thick, 29 + arm, 0.8), solid(rgba("#C9D1DE")))
    for (dx, dy), colour in (((0, -4.3), "#2EC4A6"), ((4.3, 0), "#FF5A6E"), ((0, 4.3), "#6E9CFF"), ((-4.3, 0), "#E879C9")):
        c.fill(circle(48 + dx, 29 + dy, 1.9), solid(rgba(colour)))
    for x in (25, 39):
        c.fill(circle(x, 38, 4.4), solid(rgba("#15181E")))
        c.fill(circle(x, 38, 3.0), radial(x - 1, 37, 4, rgba("#5B6477"), rgba("#2A3038")))
    return c


def xinput_picture():
    c = Canvas(64, 64)
    body = rounded_rect(9, 18, 55, 40, 11)
    left = polyline([(18, 30), (13, 49)], 14)
    right = polyline([(46, 30), (51, 49)], 14)
    shell = smooth_union(smooth_union(body, left, 5), right, 5)
    c.shadow(shell, 0, 1.5, 2.5, rgba("#000000", 0.35))
    c.fill(shell, linear(0, 18, 0, 56, rgba("#F4F6F8"), rgba("#C6CCD4")))
    c.fill(outline(shell, 1.2), solid(rgba("#4A5260")))
    c.fill(circle(32, 23.5, 2.8), solid(rgba("#4A5260")))
    c.fill(ring(32, 23.5, 2.2, 0.9), solid(rgba("#7BD46B")))
    for x, y in ((19, 27), (39, 35)):
        c.fill(circle(x, y, 4.4), solid(rgba("#2B3038")))
        c.fill(circle(x, y, 2.9), radial(x - 1, y - 1, 4, rgba("#6B7386"), rgba("#363C46")))
    arm, thick = 3.8, 1.5
    c.fill(rounded_rect(26 - arm, 35 - thick, 26 + arm, 35 + thick, 0.6) | rounded_rect(26 - thick, 35 - arm, 26 + thick, 35 + arm, 0.6), solid(rgba("#3A414C")))
    for (dx, dy), colour in (((0, -3.9), "#F2C200"), ((3.9, 0), "#E83A3A"), ((0, 3.9), "#5DC21E"), ((-3.9, 0), "#2A7FFF")):
        c.fill(circle(45 + dx, 27 + dy, 1.9), solid(rgba(colour)))
    return c


# ---------------------------------------------------------------------------------------------
# Button pictures, 64 x 64, one set per button style. The file names follow the controller
# layout: L/R face clusters, X the centre buttons, T the shoulders and stick clicks.


class Style:
    def __init__(self, cap_top, cap_bottom, rim, glyph, face):
        self.cap_top = cap_top
        self.cap_bottom = cap_bottom
        self.rim = rim
        self.glyph = glyph
        self.face = face  # colours of the face buttons: up, right, down, left


PLAYSTATION = Style(rgba("#3A4150"), rgba("#1B1F27"), rgba("#8792A8"), rgba("#F2F4F8"),
                    {"up": rgba("#2EC4A6"), "right": rgba("#FF5A6E"), "down": rgba("#7DA2FF"), "left": rgba("#EC84CF")})
XBOX = Style(rgba("#3C3F45"), rgba("#1A1C20"), rgba("#8E939C"), rgba("#F2F4F8"),
             {"up": rgba("#F5C518"), "right": rgba("#F0483E"), "down": rgba("#6CC24A"), "left": rgba("#3C8CFF")})


def button_cap(c, style, shape):
    """The body of a button: drop shadow, shaded cap, rim and a soft top light."""
    c.shadow(shape, 0, 1.8, 3.0, SHADOW)
    c.fill(shape, linear(0, shape.box[1], 0, shape.box[3], style.cap_top, style.cap_bottom))
    c.fill(outline(shape, 1.6), solid(with_alpha(style.rim, 0.75)))
    c.fill(shape - offset(shape, 0, 2.2), solid(rgba("#FFFFFF", 0.16)))


def face_button(style, direction, symbol):
    c = Canvas(64, 64)
    button_cap(c, style, circle(32, 32, 26))
    colour = style.face[direction]
    c.fill(ring(32, 32, 23.2, 1.2), solid(with_alpha(colour, 0.35)))
    c.fill(symbol, solid(colour))
    return c


def playstation_symbols():
    s = 4.2
    triangle = polyline([(32, 19.5), (43.2, 39), (20.8, 39), (32, 19.5)], s)
    circle_ = ring(32, 32, 11.5, s)
    cross = union(line(22.5, 22.5, 41.5, 41.5, s), line(41.5, 22.5, 22.5, 41.5, s))
    square = outline(rounded_rect(22, 22, 42, 42, 1.0), s)
    return {"CP_R_UP": ("up", triangle), "CP_R_RIGHT": ("right", circle_), "CP_R_DOWN": ("down", cross), "CP_R_LEFT": ("left", square)}


def xbox_symbols():
    def letter(ch):
        return text_shape(ch, 32, 32, 25, 4.4)

    return {"CP_R_UP": ("up", letter("Y")), "CP_R_RIGHT": ("right", letter("B")), "CP_R_DOWN": ("down", letter("A")), "CP_R_LEFT": ("left", letter("X"))}


DPAD_DIRECTIONS = {"CP_L_UP": 0, "CP_L_RIGHT": 90, "CP_L_DOWN": 180, "CP_L_LEFT": 270}


def dpad_button(style, degrees):
    """The whole cross, the pressed arm lit with an arrow."""
    c = Canvas(64, 64)
    arm, thick = 27, 9.5
    cross = rounded_rect(32 - arm, 32 - thick, 32 + arm, 32 + thick, 4) | rounded_rect(32 - thick, 32 - arm, 32 + thick, 32 + arm, 4)
    button_cap(c, style, cross)
    lit = transform(rounded_rect(32 - thick + 1.6, 32 - arm + 1.6, 32 + thick - 1.6, 32 - 3, 3), 32, 32, degrees)
    c.fill(lit, linear(0, 0, 0, 64, rgba("#FFFFFF", 0.95), rgba("#DCE3EE", 0.95)))
    c.fill(transform(polygon([(32, 11.5), (38, 19.5), (26, 19.5)]), 32, 32, degrees), solid(style.cap_bottom))
    c.fill(circle(32, 32, 4.2), solid(with_alpha(style.rim, 0.35)))
    return c


def rounded(shape, r):
    """The shape grown by r with rounded corners (build it r smaller than wanted)."""
    return Shape(lambda x, y: shape.distance(x, y) - r, _grow(shape.box, r))


def shoulder_button(style, label, side):
    """A bumper: a wide cap whose outer top corner falls away on a long curve."""
    c = Canvas(64, 64)
    far = 44 if side == "L" else 20
    core = rounded_rect(9, 23, 55, 42, 5) & circle(far, 70, 50)
    button_cap(c, style, rounded(core, 4))
    c.fill(text_shape(label, 32, 34, 15, 3.4), solid(style.glyph))
    return c


def trigger_button(style, label):
    """A trigger: a tall cap with a rounded top."""
    c = Canvas(64, 64)
    shape = smooth_union(rounded_rect(12, 22, 52, 58, 6), ellipse(32, 22, 20, 16), 3)
    button_cap(c, style, shape)
    c.fill(text_shape(label, 32, 36, 15, 3.4), solid(style.glyph))
    return c


def stick_button(style, label):
    """A thumbstick seen from above: a ridged rim and a dished top carrying the label."""
    c = Canvas(64, 64)
    button_cap(c, style, circle(32, 32, 27))
    c.fill(circle(32, 32, 19.5), radial(28, 27, 26, mix(style.cap_top, WHITE, 0.12), style.cap_bottom))
    c.fill(ring(32, 32, 19.5, 1.2), solid(with_alpha(style.rim, 0.55)))
    for a in range(0, 360, 30):
        c.fill(transform(line(32, 7.5, 32, 10.5, 1.6), 32, 32, a), solid(with_alpha(style.rim, 0.45)))
    c.fill(text_shape(label, 32, 32, 14, 3.2), solid(style.glyph))
    return c


def menu_lines(cx, cy, w, gap, weight):
    return union(*(line(cx - w / 2, cy + k * gap, cx + w / 2, cy + k * gap, weight) for k in (-1, 0, 1)))


def share_glyph(cx, cy):
    return union(line(cx, cy + 2, cx, cy - 8, 2.8), polyline([(cx - 5, cy - 3.5), (cx, cy - 8.5), (cx + 5, cy - 3.5)], 2.8),
                 polyline([(cx - 8, cy - 1), (cx - 8, cy + 8), (cx + 8, cy + 8), (cx + 8, cy - 1)], 2.6))


def home_glyph(cx, cy):
    return polyline([(cx - 8, cy + 8), (cx - 8, cy - 1), (cx, cy - 8), (cx + 8, cy - 1), (cx + 8, cy + 8), (cx - 8, cy + 8)], 2.8)


def centre_pill(style, glyph):
    """The small oblong centre buttons of the PlayStation pads."""
    c = Canvas(64, 64)
    button_cap(c, style, rounded_rect(14, 9, 50, 55, 14))
    c.fill(glyph, solid(style.glyph))
    return c


def centre_round(style, glyph, glow=None):
    c = Canvas(64, 64)
    if glow:
        c.fill(circle(32, 32, 25), solid(with_alpha(glow, 0.55)), soft=7)
    button_cap(c, style, circle(32, 32, 24))
    if glow:
        c.fill(ring(32, 32, 21, 1.8), solid(with_alpha(glow, 0.9)))
    c.fill(glyph, solid(style.glyph))
    return c


def view_glyph(cx, cy):
    back = outline(rounded_rect(cx - 9, cy - 8, cx + 3, cy + 2, 2), 2.4)
    front = rounded_rect(cx - 3, cy - 2, cx + 9, cy + 8, 2)
    return (back - offset(front, 0, 0)) | outline(front, 2.4)


def button_set(style, faces, shoulder_labels, trigger_labels, stick_labels, centres):
    pictures = {}
    for name, (direction, symbol) in faces.items():
        pictures[name] = face_button(style, direction, symbol)
    for name, degrees in DPAD_DIRECTIONS.items():
        pictures[name] = dpad_button(style, degrees)
    pictures["CP_TL1"] = shoulder_button(style, shoulder_labels[0], "L")
    pictures["CP_TR1"] = shoulder_button(style, shoulder_labels[1], "R")
    pictures["CP_TL2"] = trigger_button(style, trigger_labels[0])
    pictures["CP_TR2"] = trigger_button(style, trigger_labels[1])
    pictures["CP_T_L3"] = stick_button(style, stick_labels[0])
    pictures["CP_T_R3"] = stick_button(style, stick_labels[1])
    pictures.update(centres)
    return pictures


def playstation_buttons():
    s = PLAYSTATION
    centres = {
        "CP_X_LEFT": centre_pill(s, share_glyph(32, 32)),
        "CP_X_RIGHT": centre_pill(s, menu_lines(32, 32, 16, 6.5, 2.8)),
        "CP_X_CENTER": centre_round(s, home_glyph(32, 33)),
    }
    return button_set(s, playstation_symbols(), ("L1", "R1"), ("L2", "R2"), ("L3", "R3"), centres)


def xbox_buttons():
    s = XBOX
    centres = {
        "CP_X_LEFT": centre_round(s, view_glyph(32, 32)),
        "CP_X_RIGHT": centre_round(s, menu_lines(32, 32, 16, 5.5, 2.6)),
        "CP_X_CENTER": centre_round(s, home_glyph(32, 33), glow=rgba("#E8F5E9")),
    }
    return button_set(s, xbox_symbols(), ("LB", "RB"), ("LT", "RT"), ("L", "R"), centres)


# ---------------------------------------------------------------------------------------------


def pictures():
    """(path under resources/, bytes) of every picture."""
    out = []

    def png(path, canvas, alpha=True):
        out.append((path, png_bytes(canvas, alpha)))

    png("Overlay/Images/Crosshair.png", overlay_crosshair())
    png("Overlay/Images/Background.png", overlay_background())
    png("Overlay/Images/BackgroundBottom.png", overlay_background_bottom())
    png("Overlay/Images/BackgroundIcon.png", overlay_background_icon())
    png("Overlay/Images/Header.png", overlay_header())
    png("Overlay/Images/ToastIcon1.png", toast_icon_gamepad(), alpha=False)
    png("Overlay/Images/ToastIcon2.png", toast_icon_bell(), alpha=False)

    out.append(("Resources/tallyrig.ico", ico_bytes([program_icon(s) for s in (16, 24, 32, 48, 256)])))
    png("Resources/settings.png", settings_glyph())
    for name, canvas in update_pictures().items():
        png("Resources/" + name, canvas)
    png("Resources/donate.png", donate_picture(hover=False))
    png("Resources/donate-hover.png", donate_picture(hover=True))
    png("Resources/reloadbinds.png", reload_binds())
    png("Resources/ds4.png", ds4_picture())
    png("Resources/xinput.png", xinput_picture())

    for folder, pictures_of_set in (("DS4", playstation_buttons()), ("Xbox", xbox_buttons())):
        for name in sorted(pictures_of_set):
            png(f"Controllers/{folder}/Buttons/{name}.png", pictures_of_set[name])
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.dirname(here), help="the resources folder")
    args = parser.parse_args()
    for path, data in pictures():
        target = os.path.join(args.out, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        print(f"{path}: {len(data)} bytes")


if __name__ == "__main__":
    main()
