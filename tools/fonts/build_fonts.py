#!/usr/bin/python3
"""Builds the twelve letter fonts of data/fonts from installed font packages.

    /usr/bin/python3 tools/fonts/build_fonts.py [--out DIR] [--preview PNG] [--no-preview]

Sources: Debian 12 packages fonts-noto-core, fonts-ancient-scripts,
fonts-mph-2b-damase and culmus, and the npm package @fontsource-variable/heebo
pinned in tools/fonts/package-lock.json (installed with `npm ci` on first use).
Needs python3-fonttools and python3-brotli (the npm files are woff2), and for
the preview picture a C++ compiler, FreeType's headers and ImageMagick.

Every hand but the modern one is redrawn into a new TrueType font that holds
only .notdef, space and the 27 Hebrew code points U+05D0..U+05EA: the source
letters (or pictographs) are decomposed, shaped (scaled, slanted, turned,
thickened or thinned), brought to one common letter height and centre line,
centred in their advance, and given the modern face's ascender and descender,
so that a program centring each letter on its advance middle and on the middle
of ascender and descender puts every hand in the middle of its cell. The
modern hand is the variable Heebo with its Hebrew subset and the capitals B..Z
of its Latin subset merged into one file.

The output is deterministic: no clock, no random numbers; running the script
twice gives byte-identical files. Files are written to a temporary folder and
moved into place only when all twelve were built and checked.

Sections: constants and sources / outline geometry / the hands / building one
hand / the modern hand / licences / checks and preview / main.
"""

import argparse
import math
import os
import statistics
import subprocess
import tempfile

from fontTools.fontBuilder import FontBuilder
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables import ttProgram
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphCoordinates
from fontTools import subset
from fontTools.varLib import instancer

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# ---------------------------------------------------------------------------
# Constants and sources

# Every file shares the modern face's em and vertical metrics (font units of a
# 2048 em): the program centres a letter on the middle of ascender and
# descender, (2146 - 862) / 2 = 642 units, so equal metrics put every hand's
# letters at the same height in their cells.
UPM = 2048
ASCENDER = 2146
DESCENDER = -862

# Heebo's Hebrew letters run from the baseline to 1178 units (0.575 em); the
# other hands are scaled so their median letter is as tall and centred on the
# same line, 589 units (0.29 em) above the baseline.
LETTER_HEIGHT = 1178
CENTRE_LINE = 589
# The rasteriser puts the middle of ascender and descender, 642 units above
# the baseline, on the cell's centre row. A cell is 1.12 em tall, 1147 units
# each side of that row; letters that reach further than 1100 units from it (a
# scribal lamed, a long final kaf) are pulled in to stay within their own cell.
CELL_MIDDLE = (ASCENDER + DESCENDER) // 2
REACH = 1100
# Letters whose larger side is below 650 units (0.55 of the letter height, as
# Heebo's yod) are grown to it: a small Phoenician ayin would be a 5-pixel dot
# at the rain's 20 px. Letters wider than 1840 units (0.9 em) are narrowed to
# it, so they keep a gap to their neighbours in 1.05 em wide cells.
MIN_LETTER = 650
MAX_WIDTH = 1840
# Side bearing on each side of every redrawn letter: 0.06 em.
SIDE_BEARING = 123
SPACE_ADVANCE = 520

# Fixed head.created / head.modified: 2026-01-01 00:00:00 UTC in seconds since
# 1904-01-01, so rebuilding never changes a file.
FIXED_TIMESTAMP = 3850070400
MODIFIED_NOTICE = "Modified for Mirovel in 2026 (subset, reshaped, renamed)."
VERSION = "Version 1.000"

FONT_PACKAGES = "/usr/share/fonts/truetype"
NOTO = FONT_PACKAGES + "/noto/NotoSans%s-Regular.ttf"
EGYPTIAN = NOTO % "EgyptianHieroglyphs"
PHOENICIAN = NOTO % "Phoenician"
ARAMAIC = NOTO % "ImperialAramaic"
SAMARITAN = NOTO % "Samaritan"
AEGEAN = FONT_PACKAGES + "/ancient-scripts/Aegean_hint.ttf"
DAMASE = FONT_PACKAGES + "/mph-2b-damase/damase.ttf"
STAM_ASHKENAZ = FONT_PACKAGES + "/culmus/StamAshkenazCLM.ttf"
STAM_SEFARAD = FONT_PACKAGES + "/culmus/StamSefaradCLM.ttf"
HEEBO_FILES = os.path.join(HERE, "node_modules", "@fontsource-variable", "heebo", "files")
HEEBO_HEBREW = os.path.join(HEEBO_FILES, "heebo-hebrew-wght-normal.woff2")
HEEBO_LATIN = os.path.join(HEEBO_FILES, "heebo-latin-wght-normal.woff2")
HEEBO_LICENSE = os.path.join(HERE, "node_modules", "@fontsource-variable", "heebo", "LICENSE")

# The 22 letters alef..tav, then the finals of kaf, mem, nun, pe and tsadi.
LETTERS = list(range(0x05D0, 0x05EB))
FINALS = {0x05DA: 0x05DB, 0x05DD: 0x05DE, 0x05DF: 0x05E0, 0x05E3: 0x05E4, 0x05E5: 0x05E6}
BASE_LETTERS = [c for c in LETTERS if c not in FINALS]
assert len(BASE_LETTERS) == 22

# Scripts in alphabet order map one to one onto the 22 letters.
def alphabet(first):
    return {letter: first + i for i, letter in enumerate(BASE_LETTERS)}

# Aegean's second classic Phoenician set has no code points, only glyph names.
AEGEAN_ALTERNATE = [
    "aleph", "beth", "gimel", "daleth", "he", "waw", "zain", "heth", "theth", "yodh", "kaph",
    "lamed", "mem", "nun", "samekh", "ain", "pe", "san", "qoppa", "resh", "shin", "tau",
]

# Pictographs (Gardiner sign, Unicode) for the 22 letters.
PICTOGRAPHS = [
    0x130FE,  # alef    F1   ox head
    0x13250,  # bet     O1   house
    0x13319,  # gimel   T14  throwstick
    0x1319B,  # dalet   K1   fish
    0x13020,  # he      A28  man with raised arms
    0x13309,  # vav     T3   mace (peg)
    0x1330E,  # zayin   T7   axe
    0x1328F,  # het     O42  fence
    0x13296,  # tet     O49  circle with cross
    0x1309D,  # yod     D36  arm, turned upright
    0x130A7,  # kaf     D46  hand
    0x132FF,  # lamed   S39  crook
    0x13217,  # mem     N35A water
    0x13193,  # nun     I10  cobra
    0x132BD,  # samekh  R11  djed
    0x13079,  # ayin    D4   eye
    0x1308B,  # pe      D21  mouth
    0x131C9,  # tsadi   M16  papyrus
    0x130F8,  # qof     E33  monkey
    0x13076,  # resh    D1   head
    0x13111,  # shin    F18  tusk
    0x133F4,  # tav     Z9   crossed sticks
]

# ---------------------------------------------------------------------------
# Outline geometry
#
# An outline is a list of contours; a contour is a list of [x, y, on_curve]
# points in font units (floats until the glyph is written). TrueType contours
# are quadratic, and affine maps keep quadratic curves exact, so shaping
# moves points only.


def outline_from_font(font, glyph_name):
    """The glyph's contours with components resolved (decomposed)."""
    glyf = font["glyf"]
    coords, ends, flags = glyf[glyph_name].getCoordinates(glyf)
    contours, start = [], 0
    for end in ends:
        contours.append([[float(coords[i][0]), float(coords[i][1]), bool(flags[i] & 1)]
                         for i in range(start, end + 1)])
        start = end + 1
    return contours


def bounds(outline):
    xs = [p[0] for c in outline for p in c]
    ys = [p[1] for c in outline for p in c]
    return min(xs), min(ys), max(xs), max(ys)


def affine(outline, xx, xy, yx, yy, dx=0.0, dy=0.0):
    """x' = xx*x + xy*y + dx, y' = yx*x + yy*y + dy."""
    return [[[xx * x + xy * y + dx, yx * x + yy * y + dy, on] for x, y, on in c] for c in outline]


def scale_about(outline, sx, sy, cx, cy):
    return affine(outline, sx, 0, 0, sy, cx - sx * cx, cy - sy * cy)


def rotate_about(outline, degrees, cx, cy):
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    return affine(outline, c, -s, s, c, cx - c * cx + s * cy, cy - s * cx - c * cy)


def slant(outline, degrees, cy):
    """Shears to the right by `degrees`, leaving the line y = cy in place."""
    t = math.tan(math.radians(degrees))
    return affine(outline, 1, t, 0, 1, -t * cy, 0)


def signed_area(outline):
    area = 0.0
    for c in outline:
        for i in range(len(c)):
            x0, y0 = c[i][0], c[i][1]
            x1, y1 = c[(i + 1) % len(c)][0], c[(i + 1) % len(c)][1]
            area += x0 * y1 - x1 * y0
    return area / 2


def embolden(outline, xstrength, ystrength):
    """Grows every stroke by xstrength horizontally and ystrength vertically
    (font units; negative thins), moving each point along the bisector of its
    two edges' normals, as FreeType's FT_Outline_EmboldenXY does. Corners
    sharper than about 160 degrees do not move sideways, and the shift is
    limited by the shorter adjacent edge so short segments do not flip."""
    # TrueType draws outer contours clockwise (negative area with y up).
    truetype = signed_area(outline) < 0
    xs, ys = xstrength / 2, ystrength / 2
    result = []
    for contour in outline:
        pts = [p[:] for p in contour]
        n = len(pts)
        moved = [[p[0], p[1], p[2]] for p in pts]
        for i in range(n):
            # Nearest distinct neighbours, so doubled points move together.
            j = (i - 1) % n
            while j != i and pts[j][0] == pts[i][0] and pts[j][1] == pts[i][1]:
                j = (j - 1) % n
            k = (i + 1) % n
            while k != i and pts[k][0] == pts[i][0] and pts[k][1] == pts[i][1]:
                k = (k + 1) % n
            if j == i or k == i:
                continue
            ix, iy = pts[i][0] - pts[j][0], pts[i][1] - pts[j][1]
            ox, oy = pts[k][0] - pts[i][0], pts[k][1] - pts[i][1]
            l_in, l_out = math.hypot(ix, iy), math.hypot(ox, oy)
            ix, iy, ox, oy = ix / l_in, iy / l_in, ox / l_out, oy / l_out
            d = ix * ox + iy * oy
            shift_x = shift_y = 0.0
            if d > -0.9375:
                d += 1
                shift_x, shift_y = iy + oy, ix + ox
                if truetype:
                    shift_x = -shift_x
                else:
                    shift_y = -shift_y
                q = ox * iy - oy * ix
                if truetype:
                    q = -q
                l = min(l_in, l_out)
                shift_x = shift_x * xs / d if xs * q <= l * d else shift_x * l / q
                shift_y = shift_y * ys / d if ys * q <= l * d else shift_y * l / q
            moved[i][0] = pts[i][0] + xs + shift_x
            moved[i][1] = pts[i][1] + ys + shift_y
        result.append(moved)
    return result


def glyph_from_outline(outline):
    """A simple glyf glyph with integer coordinates and no instructions."""
    glyph = Glyph()
    coords, flags, ends = [], [], []
    for contour in outline:
        for x, y, on in contour:
            coords.append((int(round(x)), int(round(y))))
            flags.append(1 if on else 0)
        ends.append(len(coords) - 1)
    glyph.numberOfContours = len(ends)
    glyph.coordinates = GlyphCoordinates(coords)
    glyph.flags = bytearray(flags)
    glyph.endPtsOfContours = ends
    glyph.program = ttProgram.Program()
    glyph.program.fromBytecode(b"")
    return glyph


def empty_glyph():
    glyph = Glyph()
    glyph.numberOfContours = 0
    return glyph


def notdef_outline():
    """A hollow box, 0.4 em by the letter height."""
    w, h, t = 820, LETTER_HEIGHT, 80
    y0 = CENTRE_LINE - h / 2
    outer = [[0, y0, True], [0, y0 + h, True], [w, y0 + h, True], [w, y0, True]]
    inner = [[t, y0 + t, True], [w - t, y0 + t, True], [w - t, y0 + h - t, True], [t, y0 + h - t, True]]
    return [outer, inner]


# ---------------------------------------------------------------------------
# The hands


def cmap_glyphs(mapping):
    """Letter -> source glyph through the source's cmap; mapping is letter -> code point."""
    def pick(font):
        cmap = font.getBestCmap()
        return {letter: cmap[cp] for letter, cp in mapping.items()}
    return pick


def named_glyphs(names):
    def pick(font):
        return dict(zip(BASE_LETTERS, names))
    return pick


def hebrew_glyphs(font):
    cmap = font.getBestCmap()
    return {letter: cmap[letter] for letter in LETTERS}


def shaped(*steps):
    """Chains shaping steps; each takes (outline, letter position 0..26)."""
    def run(outline, i):
        for step in steps:
            outline = step(outline, i)
        return outline
    return run


def widen(sx, sy=1.0):
    return lambda o, i: scale_about(o, sx, sy, 0, CENTRE_LINE)


def lean(degrees):
    return lambda o, i: slant(o, degrees, CENTRE_LINE)


def thicken(x, y):
    return lambda o, i: embolden(o, x, y)


def scratched(max_degrees, size_spread):
    """Turns each letter by up to max_degrees and varies its size by up to
    size_spread, as a hand scratching into stone would. The amounts follow
    two fixed sine sequences over the letter position, so they are the same
    on every run yet look unordered from one letter to the next."""
    def step(o, i):
        x0, y0, x1, y1 = bounds(o)
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        k = 1 + size_spread * math.sin(i * 2.39 + 0.7)
        o = scale_about(o, k, k, cx, cy)
        return rotate_about(o, max_degrees * math.sin(i * 1.71 + 0.3), cx, cy)
    return step


def as_is(o, i):
    return o


OFL = "OFL-1.1"
AEGEAN_LICENCE = "Aegean"
DAMASE_LICENCE = "public-domain"
GPL = "GPL-2-with-font-exception"

YOD = BASE_LETTERS.index(0x05D9)
# Letters of the scribal hands that carry no crowns (tagin), ascender or
# descender: kaf, mem, samekh, resh, tav.
SCRIBAL_BODY = [0x05DB, 0x05DE, 0x05E1, 0x05E8, 0x05EA]


class Hand:
    """One font file to build from one source font.

    glyphs(font): letter -> source glyph name, for the 22 letters, or for all
        27 in a hand with its own final forms (the others reuse the base
        letter's glyph for the final form).
    shape(outline, i): runs after the letters were scaled to the common
        letter height, so its strengths are in final font units; i is the
        letter position 0..26.
    height: the hand's median letter height as a multiple of the common one.
    body: the letters whose median height and position stand for the hand's
        letter body (all 22 unless a scribal hand names letters without
        crowns or ascenders).
    fit_box (size, width, height): when given, each sign is scaled on its own,
        instead of the hand as a whole, to a bounding box whose sides have
        `size` as their geometric mean, within width x height.
    turns: letter position -> degrees (counter-clockwise) by which that
        source sign is turned before anything else."""

    def __init__(self, file, source, glyphs, shape, licence, description,
                 height=1.0, body=None, fit_box=None, turns=None):
        self.file = file
        self.source = source
        self.glyphs = glyphs
        self.shape = shape
        self.licence = licence
        self.description = description
        self.height = height
        self.body = body or BASE_LETTERS
        self.fit_box = fit_box
        self.turns = turns or {}


HANDS = [
    Hand("Proto-Canaanite.ttf", EGYPTIAN,
         cmap_glyphs(dict(zip(BASE_LETTERS, PICTOGRAPHS))),
         thicken(70, 70), OFL,
         "Pictographs: one Egyptian hieroglyph per letter, fitted into a letter-sized box and thickened.",
         # The arm of yod lies flat in the source; upright it cannot be
         # mistaken for the hand of kaf.
         fit_box=(1050, 1600, 1300), turns={YOD: 90}),
    Hand("Phoenician-Ahiram.ttf", AEGEAN,
         named_glyphs([n + "_ph_1" for n in AEGEAN_ALTERNATE]),
         shaped(widen(1.25), thicken(-40, -40)), AEGEAN_LICENCE,
         "Early alphabet: Aegean's second classic Phoenician set, 1.25 times as wide and thinner."),
    Hand("Hebrew-Paleo-Gezer.ttf", AEGEAN,
         cmap_glyphs(alphabet(0x10900)),
         shaped(scratched(7, 0.09), thicken(70, 70)), AEGEAN_LICENCE,
         "Paleo-Hebrew: Aegean's Phoenician letters, heavier, each turned a few degrees and varied in size."),
    Hand("Hebrew-Paleo-Mesha.ttf", DAMASE,
         cmap_glyphs(alphabet(0x10900)),
         shaped(widen(1.2), thicken(120, 100)), DAMASE_LICENCE,
         "Paleo-Hebrew: MPH 2B Damase's Phoenician letters, black and wide, as if carved."),
    Hand("Hebrew-Paleo-Siloam.ttf", DAMASE,
         cmap_glyphs(alphabet(0x10900)),
         shaped(widen(0.72, 1.0), lean(15)), DAMASE_LICENCE,
         "Paleo-Hebrew: MPH 2B Damase's Phoenician letters, narrow, tall and slanted.",
         height=1.12),
    Hand("Hebrew-Paleo-Lachish.ttf", ARAMAIC,
         cmap_glyphs(alphabet(0x10840)),
         shaped(lean(12), thicken(100, 10)), OFL,
         "Paleo-Hebrew: Noto Sans Imperial Aramaic, slanted, with heavy uprights like ink strokes."),
    Hand("Hebrew-Paleo-Qumran.ttf", AEGEAN,
         named_glyphs([n + "_ph_1" for n in AEGEAN_ALTERNATE]),
         shaped(widen(0.64), thicken(0, 140)), AEGEAN_LICENCE,
         "Paleo-Hebrew: Aegean's second Phoenician set, narrow and tall, with heavy horizontals.",
         height=1.15),
    Hand("BaRPaleo.ttf", PHOENICIAN,
         cmap_glyphs(alphabet(0x10900)),
         shaped(thicken(40, 40)), OFL,
         "Paleo-Hebrew: Noto Sans Phoenician, a clean design, slightly thickened."),
    Hand("Hebrew-Samaritan.ttf", SAMARITAN,
         cmap_glyphs(alphabet(0x0800)),
         as_is, OFL,
         "Samaritan: Noto Sans Samaritan as it is."),
    Hand("Hebrew-Square-Isaiah.ttf", STAM_ASHKENAZ,
         hebrew_glyphs, as_is, GPL,
         "Square scribal hand: Stam Ashkenaz CLM, with its own final forms.",
         body=SCRIBAL_BODY, height=0.92),
    Hand("Hebrew-Square-Habakkuk.ttf", STAM_SEFARAD,
         hebrew_glyphs, shaped(widen(0.8), thicken(-24, -12)), GPL,
         "Square scribal hand: Stam Sefarad CLM, narrower and lighter, with its own final forms.",
         body=SCRIBAL_BODY),
]
assert len(HANDS) == 11

# Copyright notices of the sources, kept in every derived file.
SOURCE_NOTICES = {
    EGYPTIAN: "Copyright 2017 Google Inc. All Rights Reserved. (Noto Sans Egyptian Hieroglyphs)",
    PHOENICIAN: "Copyright 2017 Google Inc. All Rights Reserved. (Noto Sans Phoenician)",
    ARAMAIC: "Copyright 2017 Google Inc. All Rights Reserved. (Noto Sans Imperial Aramaic)",
    SAMARITAN: "Copyright 2017 Google Inc. All Rights Reserved. (Noto Sans Samaritan)",
    AEGEAN: "Aegean font by George Douros, Copyright (C) 2007-2015 George Douros.",
    DAMASE: "MPH 2B Damase by Mark Williamson, public domain.",
    STAM_ASHKENAZ: "Stam Ashkenaz CLM, Copyright 2007-2010 Yoram Gnat (yoram.gnat@gmail.com).",
    STAM_SEFARAD: "Stam Sefarad CLM, Copyright 2008-2010 Yoram Gnat (yoram.gnat@gmail.com).",
}

LICENCE_NOTICES = {
    OFL: ("This Font Software is licensed under the SIL Open Font License, Version 1.1.",
          "https://openfontlicense.org"),
    AEGEAN_LICENCE: ("Fonts are free for any use; they may be opened, edited, modified, "
                     "regenerated, packaged and redistributed.", ""),
    DAMASE_LICENCE: ("Public domain.", ""),
    GPL: ("Distributed under the terms of the GNU General Public License version 2, with the "
          "font exception of the original (see LICENSE-GPL-2.txt and README.md).",
          "https://www.gnu.org/licenses/old-licenses/gpl-2.0.html"),
}


# ---------------------------------------------------------------------------
# Building one hand


def median_extent(outlines, letters):
    boxes = [bounds(outlines[c]) for c in letters]
    return (statistics.median(b[1] for b in boxes), statistics.median(b[3] for b in boxes),
            statistics.median(b[3] - b[1] for b in boxes))


def place_letters(hand, outlines):
    """Scales, shapes and places the letters: outlines is letter -> contours
    in source units; returns letter -> contours in final units."""
    own = list(outlines)
    positions = {c: i for i, c in enumerate(BASE_LETTERS + list(FINALS))}
    if hand.fit_box:
        # Each sign on its own: the same area for all, so a long fish and a
        # tall mace look equally heavy, but never wider or taller than the box.
        size, box_w, box_h = hand.fit_box
        result = {}
        for c in own:
            o = outlines[c]
            x0, y0, x1, y1 = bounds(o)
            k = min(size / math.sqrt((x1 - x0) * (y1 - y0)), box_w / (x1 - x0), box_h / (y1 - y0))
            o = affine(o, k, 0, 0, k, -k * (x0 + x1) / 2, CENTRE_LINE - k * (y0 + y1) / 2)
            o = hand.shape(o, positions[c])
            x0, y0, x1, y1 = bounds(o)
            result[c] = affine(o, 1, 0, 0, 1, 0, CENTRE_LINE - (y0 + y1) / 2)
        return result

    body = [c for c in hand.body if c in outlines]
    _, _, height = median_extent(outlines, body)
    k = LETTER_HEIGHT / height
    shaped_letters = {c: hand.shape(affine(outlines[c], k, 0, 0, k), positions[c]) for c in own}
    # Thickening grows letters; bring the median back to the wanted height.
    _, _, height = median_extent(shaped_letters, body)
    k = LETTER_HEIGHT * hand.height / height
    shaped_letters = {c: affine(o, k, 0, 0, k) for c, o in shaped_letters.items()}
    bottom, top, _ = median_extent(shaped_letters, body)
    shift = CENTRE_LINE - (bottom + top) / 2
    half = LETTER_HEIGHT * hand.height / 2
    return {c: pull_in(size_limits(affine(o, 1, 0, 0, 1, 0, shift)), CENTRE_LINE - half,
                       CENTRE_LINE + half)
            for c, o in shaped_letters.items()}


def size_limits(outline):
    """Grows a letter smaller than a dot at rain size and narrows one wider
    than its cell, each about the letter's middle."""
    x0, y0, x1, y1 = bounds(outline)
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    larger = max(x1 - x0, y1 - y0)
    if larger < MIN_LETTER:
        outline = scale_about(outline, MIN_LETTER / larger, MIN_LETTER / larger, cx, cy)
        x0, _, x1, _ = bounds(outline)
    if x1 - x0 > MAX_WIDTH:
        outline = scale_about(outline, MAX_WIDTH / (x1 - x0), 1, cx, cy)
    return outline


def pull_in(outline, body_bottom, body_top):
    """Shortens what reaches beyond the cell middle +- REACH. A letter that
    reaches too far is first made up to 25% smaller as a whole, then the part
    above its body is pressed towards the body top and the part below towards
    the body bottom: a scribal lamed keeps a visible ascender and a body of
    nearly the size of its neighbours, instead of shrinking to half or losing
    its ascender."""
    top, bottom = CELL_MIDDLE + REACH, CELL_MIDDLE - REACH

    def presses(o):
        _, y0, _, y1 = bounds(o)
        up = (top - body_top) / (y1 - body_top) if y1 > top else 1.0
        down = (body_bottom - bottom) / (body_bottom - y0) if y0 < bottom else 1.0
        return up, down

    up, down = presses(outline)
    if min(up, down) < 1.0:
        x0, _, x1, _ = bounds(outline)
        k = max(0.75, math.sqrt(min(up, down)))
        outline = scale_about(outline, k, k, (x0 + x1) / 2, CENTRE_LINE)
        up, down = presses(outline)

    def move(y):
        if y > body_top:
            return body_top + (y - body_top) * up
        if y < body_bottom:
            return body_bottom - (body_bottom - y) * down
        return y
    return [[[x, move(y), on] for x, y, on in c] for c in outline]


def base_font(family, glyph_order, cmap, glyphs, advances, notices, description):
    """A new TrueType font with the shared metrics and a name table."""
    fb = FontBuilder(UPM, isTTF=True)
    fb.setupHead(unitsPerEm=UPM, created=FIXED_TIMESTAMP, modified=FIXED_TIMESTAMP, fontRevision=1.0)
    fb.setupGlyphOrder(glyph_order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    metrics = {}
    glyf = fb.font["glyf"]
    for name in glyph_order:
        g = glyf[name]
        metrics[name] = (advances[name], g.xMin if g.numberOfContours else 0)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENDER, descent=DESCENDER, lineGap=0)
    copyright_text, (licence_text, licence_url) = notices
    ps_name = "Mirovel-" + family.replace("-", "").replace(" ", "")
    names = {
        "copyright": copyright_text,
        "familyName": "Mirovel " + family,
        "styleName": "Regular",
        "uniqueFontIdentifier": "1.000;Mirovel;" + ps_name,
        "fullName": "Mirovel " + family + " Regular",
        "version": VERSION,
        "psName": ps_name,
        "description": description + " Built by tools/fonts/build_fonts.py of Mirovel.",
        "licenseDescription": licence_text,
    }
    if licence_url:
        names["licenseInfoURL"] = licence_url
    fb.setupNameTable(names, mac=False)
    fb.setupOS2(version=4, usWeightClass=400, usWidthClass=5, fsType=0, achVendID="NONE",
                fsSelection=0x40 | 0x80, sTypoAscender=ASCENDER, sTypoDescender=DESCENDER,
                sTypoLineGap=0, usWinAscent=ASCENDER, usWinDescent=-DESCENDER,
                sxHeight=LETTER_HEIGHT, sCapHeight=LETTER_HEIGHT, usDefaultChar=0, usBreakChar=32,
                usMaxContext=0)
    fb.setupPost(keepGlyphNames=True)
    return fb.font


def build_hand(hand, path):
    source = TTFont(hand.source, recalcTimestamp=False)
    picks = hand.glyphs(source)
    outlines = {c: outline_from_font(source, name) for c, name in picks.items()}
    for i, degrees in hand.turns.items():
        o = outlines[BASE_LETTERS[i]]
        x0, y0, x1, y1 = bounds(o)
        outlines[BASE_LETTERS[i]] = rotate_about(o, degrees, (x0 + x1) / 2, (y0 + y1) / 2)
    placed = place_letters(hand, outlines)

    order = [".notdef", "space"] + ["uni%04X" % c for c in LETTERS if c in placed]
    glyphs = {".notdef": glyph_from_outline(notdef_outline()), "space": empty_glyph()}
    advances = {".notdef": 820 + 2 * SIDE_BEARING, "space": SPACE_ADVANCE}
    for c, o in placed.items():
        x0, _, x1, _ = bounds(o)
        o = affine(o, 1, 0, 0, 1, SIDE_BEARING - x0, 0)
        name = "uni%04X" % c
        glyphs[name] = glyph_from_outline(o)
        advances[name] = int(round(x1 - x0)) + 2 * SIDE_BEARING
    cmap = {0x20: "space"}
    for c in LETTERS:
        cmap[c] = "uni%04X" % (c if c in placed else FINALS[c])
    family = hand.file[:-4]
    notices = (SOURCE_NOTICES[hand.source] + " " + MODIFIED_NOTICE,
               LICENCE_NOTICES[hand.licence])
    font = base_font(family, order, cmap, glyphs, advances, notices, hand.description)
    font.save(path)


# ---------------------------------------------------------------------------
# The modern hand

CAPITALS = list(range(0x41, 0x5B))
MODERN_CODE_POINTS = LETTERS + CAPITALS + [0x20, 0x2D]


def add_glyph_from(font, other, name):
    """Copies one simple glyph with its variations and advance from another
    subset of the same variable font (same axes, same masters)."""
    glyph = other["glyf"][name]
    if glyph.isComposite():
        raise SystemExit("build_fonts: Heebo glyph %s is composite; copy its components too" % name)
    order = font.getGlyphOrder() + [name]
    font.setGlyphOrder(order)
    font["glyf"].glyphs[name] = glyph
    font["glyf"].glyphOrder = order
    font["hmtx"].metrics[name] = other["hmtx"].metrics[name]
    font["gvar"].variations[name] = other["gvar"].variations.get(name, [])
    font["maxp"].numGlyphs = len(order)


def build_modern(path):
    for p in (HEEBO_HEBREW, HEEBO_LATIN):
        if not os.path.isfile(p):
            raise SystemExit("build_fonts: %s is missing; run `npm ci` in tools/fonts" % p)
    font = TTFont(HEEBO_HEBREW, recalcTimestamp=False)
    latin = TTFont(HEEBO_LATIN, recalcTimestamp=False)
    # Decompile every table now: gvar must be read while the glyph order
    # still matches its glyph count.
    font.ensureDecompiled()
    latin.ensureDecompiled()
    if [a.axisTag for a in font["fvar"].axes] != [a.axisTag for a in latin["fvar"].axes]:
        raise SystemExit("build_fonts: the two Heebo subsets have different axes")
    have = font.getBestCmap()
    latin_cmap = latin.getBestCmap()
    for c in CAPITALS:
        if c in have:
            continue
        name = latin_cmap[c]
        if name in font.getGlyphOrder():
            raise SystemExit("build_fonts: Heebo glyph name %s is in both subsets" % name)
        add_glyph_from(font, latin, name)
        for table in font["cmap"].tables:
            if table.isUnicode():
                table.cmap[c] = name
    # HVAR holds advance deltas only for the Hebrew subset's glyphs; without
    # it FreeType takes every advance's variation from the gvar phantom
    # points, which the copied glyphs carry.
    del font["HVAR"]

    options = subset.Options()
    options.layout_features = []
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "gasp"]
    options.hinting = False
    options.notdef_outline = True
    options.glyph_names = True
    options.recalc_timestamp = False
    options.name_IDs = ["*"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=MODERN_CODE_POINTS)
    subsetter.subset(font)

    font.flavor = None
    font["head"].created = FIXED_TIMESTAMP
    font["head"].modified = FIXED_TIMESTAMP
    name = font["name"]
    name.setName("3.100;NONE;Heebo-Regular;Mirovel-subset", 3, 3, 1, 0x409)
    name.setName("Heebo variable font, subset to the Hebrew letters, A..Z, space and hyphen "
                 "for Mirovel by tools/fonts/build_fonts.py.", 10, 3, 1, 0x409)
    name.setName("This Font Software is licensed under the SIL Open Font License, Version 1.1.",
                 13, 3, 1, 0x409)
    name.setName("https://openfontlicense.org", 14, 3, 1, 0x409)
    font.save(path)


# ---------------------------------------------------------------------------
# Licences

GPL_FONT_EXCEPTION = """\
As a special exception, if you create a document which uses this font, and
embed this font or unaltered portions of this font into the document, this
font does not by itself cause the resulting document to be covered by the
GNU General Public License. This exception does not however invalidate any
other reasons why the document might be covered by the GNU General Public
License. If you modify this font, you may extend this exception to your
version of the font, but you are not obligated to do so. If you do not wish
to do so, delete this exception statement from your version.
"""


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def copyright_section(path, start, stop):
    """The lines of a Debian copyright file from `start` up to `stop`."""
    lines = read_text(path).splitlines()
    begin = next(i for i, line in enumerate(lines) if line.startswith(start))
    end = next((i for i in range(begin + 1, len(lines)) if lines[i].startswith(stop)), len(lines))
    return "\n".join(lines[begin:end]).rstrip() + "\n"


def licence_files():
    """File name -> text of the licences shipped beside the fonts."""
    heebo = read_text(HEEBO_LICENSE)
    ofl_body = heebo[heebo.index("-----------------------------------------------------------"):]
    doc = "/usr/share/doc/"
    return {
        "LICENSE-OFL.txt":
            "Copyright 2014 The Heebo Project Authors (https://github.com/OdedEzer/heebo)\n"
            "  (Heebo.ttf)\n"
            "Copyright 2017 Google Inc. All Rights Reserved.\n"
            "  (Noto Sans Egyptian Hieroglyphs, Phoenician, Imperial Aramaic, Samaritan:\n"
            "   Proto-Canaanite.ttf, Hebrew-Paleo-Lachish.ttf, BaRPaleo.ttf,\n"
            "   Hebrew-Samaritan.ttf)\n\n"
            "This Font Software is licensed under the SIL Open Font License, Version 1.1.\n"
            "This license is copied below, and is also available with a FAQ at:\n"
            "https://openfontlicense.org\n\n\n" + ofl_body,
        "LICENSE-Aegean.txt":
            "Phoenician-Ahiram.ttf, Hebrew-Paleo-Gezer.ttf and Hebrew-Paleo-Qumran.ttf are\n"
            "derived from the Aegean font of the Debian package fonts-ancient-scripts.\n"
            "Its licence, as " + doc + "fonts-ancient-scripts/copyright states it:\n\n"
            + copyright_section(doc + "fonts-ancient-scripts/copyright", "Upstream Author:",
                                "The Debian packaging is:"),
        "LICENSE-Damase.txt":
            "Hebrew-Paleo-Mesha.ttf and Hebrew-Paleo-Siloam.ttf are derived from MPH 2B\n"
            "Damase of the Debian package fonts-mph-2b-damase. Its licence, as\n"
            + doc + "fonts-mph-2b-damase/copyright states it:\n\n"
            + copyright_section(doc + "fonts-mph-2b-damase/copyright", "Author:", "\0"),
        "LICENSE-Culmus.txt":
            "Hebrew-Square-Isaiah.ttf and Hebrew-Square-Habakkuk.ttf are derived from\n"
            "Stam Ashkenaz CLM and Stam Sefarad CLM of the Debian package culmus. Their\n"
            "licence, as " + doc + "culmus/copyright states it:\n\n"
            + copyright_section(doc + "culmus/copyright", "Files: StamAshkenazCLM.ttf",
                                "Files: YehudaCLM")
            + "\nLicense: GPL-2-fonts-exception\n"
            " This package is distributed under the terms of GNU General Public License\n"
            " version 2 (see LICENSE-GPL-2.txt).\n\n" + GPL_FONT_EXCEPTION
            + "\nThe modified fonts keep this exception.\n",
        "LICENSE-GPL-2.txt": read_text("/usr/share/common-licenses/GPL-2"),
    }


# ---------------------------------------------------------------------------
# Checks and preview


def check_font(path, modern):
    font = TTFont(path)
    cmap = font.getBestCmap()
    wanted = MODERN_CODE_POINTS if modern else LETTERS + [0x20]
    missing = [hex(c) for c in wanted if c not in cmap]
    if missing:
        raise SystemExit("build_fonts: %s lacks %s" % (path, ", ".join(missing)))
    glyf = font["glyf"]
    for c in LETTERS + (CAPITALS if modern else []):
        if glyf[cmap[c]].numberOfContours == 0:
            raise SystemExit("build_fonts: %s has an empty glyph for U+%04X" % (path, c))
    if modern:
        axes = {a.axisTag: a for a in font["fvar"].axes}
        w = axes.get("wght")
        if not w or not (w.minValue <= 500 and 600 <= w.maxValue):
            raise SystemExit("build_fonts: %s has no weight axis over 500..600" % path)
        at = {}
        for weight in (500, 600):
            inst = instancer.instantiateVariableFont(TTFont(path), {"wght": weight})
            at[weight] = inst
        for c in (0x05D0, 0x5A):
            g = cmap[c]
            a = at[500]["glyf"][g].getCoordinates(at[500]["glyf"])[0]
            b = at[600]["glyf"][g].getCoordinates(at[600]["glyf"])[0]
            if list(a) == list(b):
                raise SystemExit("build_fonts: %s: weight does not change %s" % (path, g))


def make_preview(fonts_dir, png):
    with tempfile.TemporaryDirectory() as tmp:
        tool = os.path.join(tmp, "hands_preview")
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "freetype2"], check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(["c++", "-O2", "-std=c++17", "-o", tool,
                        os.path.join(HERE, "hands_preview.cpp")] + flags, check=True)
        pgm = os.path.join(tmp, "preview.pgm")
        subprocess.run([tool, fonts_dir, pgm], check=True)
        # No time stamps in the PNG, so the picture only changes with the fonts.
        subprocess.run(["convert", pgm, "-strip", "-define", "png:exclude-chunks=date,time",
                        png + ".part.png"], check=True)
        os.replace(png + ".part.png", png)


# ---------------------------------------------------------------------------
# Main


def build(args):
    for hand in HANDS:
        if not os.path.isfile(hand.source):
            raise SystemExit("build_fonts: %s is missing; install the Debian font packages "
                             "fonts-noto-core fonts-ancient-scripts fonts-mph-2b-damase culmus"
                             % hand.source)
    if not os.path.isdir(HEEBO_FILES):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=HERE, check=True)

    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=args.out) as tmp:
        for hand in HANDS:
            build_hand(hand, os.path.join(tmp, hand.file))
            check_font(os.path.join(tmp, hand.file), modern=False)
        build_modern(os.path.join(tmp, "Heebo.ttf"))
        check_font(os.path.join(tmp, "Heebo.ttf"), modern=True)
        for name, text in licence_files().items():
            with open(os.path.join(tmp, name), "w", encoding="utf-8") as f:
                f.write(text)
        for name in sorted(os.listdir(tmp)):
            os.replace(os.path.join(tmp, name), os.path.join(args.out, name))
    print("build_fonts: wrote 12 fonts and their licences to %s" % args.out)
    if not args.no_preview:
        make_preview(args.out, args.preview)
        print("build_fonts: wrote the check picture %s" % args.preview)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "data", "fonts"),
                        help="folder for the fonts and licences (default data/fonts)")
    parser.add_argument("--preview", default=os.path.join(ROOT, "docs", "hands-preview.png"),
                        help="check picture to write (default docs/hands-preview.png)")
    parser.add_argument("--no-preview", action="store_true", help="write no check picture")
    args = parser.parse_args()
    try:
        build(args)
    except subprocess.CalledProcessError as e:
        raise SystemExit("build_fonts: %s failed with exit code %d" % (e.cmd[0], e.returncode))
    except OSError as e:
        # A missing tool (npm, c++, convert), an unwritable folder, a full disk.
        raise SystemExit("build_fonts: %s" % e)


if __name__ == "__main__":
    main()
