#!/usr/bin/env python3
"""Draws the screen savers' icon, win/mirovel.ico: the pictograph letter alef
(an ox head with its horns) in brown ink on a square of parchment.

    python3 win/draw_icons.py [--preview DIR]

Six images, as the Windows icon group wants them: 256 pixels as a 32-bit PNG,
64, 48 and 32 as 32-bit bitmaps with alpha, 24 and 16 as 8-bit bitmaps with a
palette and a transparency mask. Everything is drawn here from a few
signed-distance shapes with analytic anti-aliasing, so the output is the same
on every machine and needs nothing beyond the Python standard library.
--preview also writes one PNG per size into DIR for looking at.
"""
import argparse
import math
import os
import struct
import sys
import zlib

SIZES_32BIT = (256, 64, 48, 32)
SIZES_8BIT = (24, 16)

PARCHMENT_LIGHT = (236, 220, 178)
PARCHMENT_DARK = (196, 160, 104)
RIM = (120, 78, 40)
INK = (52, 30, 16)


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c0, c1, t):
    return tuple(lerp(x, y, t) for x, y in zip(c0, c1))


def clamp01(x):
    return 0.0 if x < 0.0 else 1.0 if x > 1.0 else x


def hash_noise(ix, iy):
    """A repeatable pseudo-random value in [0, 1) for an integer lattice point."""
    h = (ix * 374761393 + iy * 668265263) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65536.0


def value_noise(x, y):
    ix, iy = math.floor(x), math.floor(y)
    fx, fy = x - ix, y - iy
    fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    top = lerp(hash_noise(ix, iy), hash_noise(ix + 1, iy), fx)
    bottom = lerp(hash_noise(ix, iy + 1), hash_noise(ix + 1, iy + 1), fx)
    return lerp(top, bottom, fy)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def bezier(p0, p1, p2, steps=12):
    pts = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        pts.append((u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
                    u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1]))
    return pts


def alef_strokes():
    """Polylines of the ox head in a unit square (y grows downwards)."""
    head = [(0.36, 0.42), (0.38, 0.60), (0.50, 0.80), (0.62, 0.60), (0.64, 0.42)]
    brow = [(0.33, 0.42), (0.67, 0.42)]
    left_horn = bezier((0.36, 0.42), (0.16, 0.40), (0.24, 0.18))
    right_horn = bezier((0.64, 0.42), (0.84, 0.40), (0.76, 0.18))
    return [head, brow, left_horn, right_horn]


def rounded_square_distance(px, py, half, radius):
    """Signed distance to a square of half-size `half` centred at 0, corners rounded."""
    qx, qy = abs(px) - half + radius, abs(py) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def draw(size):
    """Straight RGBA pixels of the icon at `size`, rows top to bottom."""
    segments = []
    for line in alef_strokes():
        for (ax, ay), (bx, by) in zip(line, line[1:]):
            segments.append((ax * size, ay * size, bx * size, by * size))
    # Thin strokes vanish at 16 pixels: keep them at least 1.7 pixels wide.
    half_ink = max(0.075 * size, 1.7) / 2
    half_square = size * 0.47
    radius = size * 0.12
    rim = max(size * 0.025, 1.0)
    centre = (size - 1) / 2
    pixels = []
    for y in range(size):
        for x in range(size):
            px, py = x - centre, y - centre
            d = rounded_square_distance(px, py, half_square, radius)
            alpha = clamp01(0.5 - d)
            if alpha == 0.0:
                pixels.append((0, 0, 0, 0))
                continue
            # Darker towards the edges, mottled by two octaves of noise.
            edge = clamp01(1.0 + d / (size * 0.35))
            mottle = value_noise(x * 6.0 / size * 4, y * 6.0 / size * 4) * 0.6 + \
                value_noise(x * 24.0 / size * 4, y * 24.0 / size * 4) * 0.4
            colour = mix(PARCHMENT_LIGHT, PARCHMENT_DARK, clamp01(edge * edge * 0.9 + mottle * 0.25))
            colour = mix(colour, RIM, clamp01(rim + 0.5 + d))
            ink_d = min(segment_distance(x, y, *s) for s in segments)
            colour = mix(colour, INK, clamp01(half_ink + 0.5 - ink_d) * 0.95)
            pixels.append(tuple(int(round(c)) for c in colour) + (int(round(alpha * 255)),))
    return pixels


def png_bytes(size, pixels):
    raw = b"".join(b"\0" + bytes(v for p in pixels[y * size:(y + 1) * size] for v in p)
                   for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + \
        chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def and_mask(size, transparent):
    """1-bit mask rows, bottom-up, each padded to 32 bits; 1 = transparent."""
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            if transparent[y * size + x]:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def dib_header(size, bits, colours_used=0):
    # The height counts the colour rows and the mask rows together.
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, colours_used, 0)


def bmp32_bytes(size, pixels):
    rows = b"".join(bytes(v for r, g, b, a in pixels[y * size:(y + 1) * size] for v in (b, g, r, a))
                    for y in reversed(range(size)))
    return dib_header(size, 32) + rows + and_mask(size, [p[3] == 0 for p in pixels])


def median_cut(colours, count):
    """Up to `count` palette colours for a list of (r, g, b)."""
    boxes = [list(colours)]
    while len(boxes) < count:
        widest, channel, span = None, 0, -1
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for c in range(3):
                values = [p[c] for p in box]
                if max(values) - min(values) > span:
                    widest, channel, span = i, c, max(values) - min(values)
        if widest is None or span == 0:
            break
        box = sorted(boxes.pop(widest), key=lambda p: p[channel])
        half = len(box) // 2
        boxes += [box[:half], box[half:]]
    return [tuple(int(round(sum(p[c] for p in box) / len(box))) for c in range(3)) for box in boxes]


def bmp8_bytes(size, pixels):
    # Index 0 is kept for the transparent pixels (the mask shows them);
    # a half-covered rim pixel counts as parchment.
    opaque = [p[3] >= 128 for p in pixels]
    palette = [(0, 0, 0)] + median_cut([p[:3] for p, o in zip(pixels, opaque) if o], 255)
    palette += [(0, 0, 0)] * (256 - len(palette))

    def nearest(rgb):
        return min(range(1, 256), key=lambda i: sum((a - b) ** 2 for a, b in zip(rgb, palette[i])))

    indices = [nearest(p[:3]) if o else 0 for p, o in zip(pixels, opaque)]
    stride = (size + 3) // 4 * 4
    rows = b"".join(bytes(indices[y * size:(y + 1) * size]) + bytes(stride - size)
                    for y in reversed(range(size)))
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return dib_header(size, 8, 256) + table + rows + and_mask(size, [not o for o in opaque])


def icon_file(images):
    """images: list of (size, bits, bytes) in directory order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        side = 0 if size == 256 else size  # 0 stands for 256 in the byte fields
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, data in images)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--output", default=os.path.join(os.path.dirname(__file__), "mirovel.ico"))
    parser.add_argument("--preview", help="folder for one PNG per size")
    args = parser.parse_args()
    images = []
    for size in SIZES_32BIT + SIZES_8BIT:
        pixels = draw(size)
        if size == 256:
            images.append((size, 32, png_bytes(size, pixels)))
        elif size in SIZES_32BIT:
            images.append((size, 32, bmp32_bytes(size, pixels)))
        else:
            images.append((size, 8, bmp8_bytes(size, pixels)))
        if args.preview:
            os.makedirs(args.preview, exist_ok=True)
            with open(os.path.join(args.preview, "icon-%d.png" % size), "wb") as f:
                f.write(png_bytes(size, pixels))
    with open(args.output, "wb") as f:
        f.write(icon_file(images))
    print("wrote %s (%s)" % (args.output, ", ".join("%d px %d-bit" % (s, b) for s, b, _ in images)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
