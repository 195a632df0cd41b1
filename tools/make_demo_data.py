#!/usr/bin/env python3
"""Makes the project's demo data set under Data/: the game configuration,
names and alerts files, four demo levels and the HUD for every resolution
folder the product can pick, sine-tone sounds, fonts and
the pictures of the logo, title, outro and dialogs.

Everything comes from Debian tools (ImageMagick, sox, WebP tools) and fonts
from Debian's font packages, with fixed seeds, so that two runs give the same
files. Usage:

    python3 tools/make_demo_data.py              make the data set
    python3 tools/make_demo_data.py --if-needed  only when it is missing or
                                                 this script changed
"""
import concurrent.futures
import hashlib
import math
import os
import random
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "Data")
STAMP = os.path.join(DATA, ".demo-data")

# Resolution folders the product can pick (its manifest lists 720 and 1080):
# folder, game-scene width and height.
RESOLUTIONS = [("0720", 1280, 720), ("1080", 1920, 1080)]
BASE_W, BASE_H = 1280, 720

FONT_DIRS = ["/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation2"]
BOLD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# ImageMagick writes no time chunks, so that the files are reproducible.
PNG_OPTS = ["-define", "png:exclude-chunk=date,time,tIME", "+set", "date:create", "+set", "date:modify"]

COLOURS = ["#d62728", "#1f77b4", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf",
           "#bcbd22", "#7f7f7f", "#ffd700", "#00ced1"]
# Item names: colour word and thing; shapes are drawn per thing.
THINGS = ["apple", "cup", "ball", "star", "box", "key", "ring", "leaf", "bell", "kite", "moon", "fish"]
COLOUR_WORDS = ["red", "blue", "green", "orange", "purple", "brown", "pink", "cyan", "olive", "grey",
                "gold", "teal"]


def script_hash():
    with open(os.path.abspath(__file__), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Jobs:
    """Tool runs collected and run in parallel."""

    def __init__(self):
        self.cmds = []

    def add(self, cmd):
        self.cmds.append(cmd)

    def run(self):
        workers = max(1, os.cpu_count() or 1)
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            for cmd, rc, err in pool.map(run_one, self.cmds):
                if rc != 0:
                    sys.exit("make_demo_data: %s failed: %s" % (" ".join(cmd), err.strip()))
        self.cmds = []


def run_one(cmd):
    # One thread per tool run: the runs themselves go in parallel.
    env = dict(os.environ, MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1")
    p = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return cmd, p.returncode, p.stderr


def write_text(path, text, bom=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8-sig" if bom else "utf-8", newline="") as f:
        f.write(text.replace("\n", "\r\n"))


def ini(section, pairs):
    return "[%s]\n" % section + "".join("%s=%s\n" % kv for kv in pairs)


# ---- Pictures ----

def shape_draw(thing, w, h):
    """ImageMagick -draw arguments of an item shape filling w x h."""
    m = max(1, min(w, h) // 10)
    cx, cy = w // 2, h // 2
    r = min(w, h) // 2 - m
    if thing in ("apple", "ball", "moon", "ring"):
        return ["-draw", "circle %d,%d %d,%d" % (cx, cy, cx + r, cy)]
    if thing in ("star", "kite", "leaf", "fish"):
        pts = []
        spikes = {"star": 5, "kite": 2, "leaf": 3, "fish": 4}[thing]
        import math
        for i in range(spikes * 2):
            a = math.pi * i / spikes - math.pi / 2
            rr = r if i % 2 == 0 else r * 0.45
            pts.append("%d,%d" % (cx + rr * math.cos(a), cy + rr * math.sin(a)))
        return ["-draw", "polygon " + " ".join(pts)]
    if thing in ("cup", "bell"):
        return ["-draw", "roundrectangle %d,%d %d,%d %d,%d" % (m, m, w - m - 1, h - m - 1, m * 2, m * 2)]
    return ["-draw", "rectangle %d,%d %d,%d" % (m, m, w - m - 1, h - m - 1)]


# Colour of the 2-pixel edge some pictures of sides that are no multiples of
# 8 carry: frames read back show where their last column and row land.
EDGE_COLOUR = "#ff00ff"


def edge_draw(w, h):
    """ImageMagick arguments of a 2-pixel frame along the edges of w x h."""
    return ["+gravity", "+antialias", "-fill", "none", "-stroke", EDGE_COLOUR, "-strokewidth", "1",
            "-draw", "rectangle 0,0 %d,%d" % (w - 1, h - 1), "-draw", "rectangle 1,1 %d,%d" % (w - 2, h - 2)]


def item_picture(jobs, folder, key, thing, colour, w, h, fmt="png", edge=False):
    """The item picture and its white silhouette "<key>_b.png"."""
    base = os.path.join(folder, key)
    cmd = ["convert", "-size", "%dx%d" % (w, h), "xc:none", "-fill", colour, "-stroke", "black",
           "-strokewidth", str(max(1, w // 40))] + shape_draw(thing, w, h)
    if edge:
        cmd += edge_draw(w, h)
    if fmt == "png":
        cmd += PNG_OPTS + ["-write", "PNG32:" + base + ".png"]
    elif fmt == "webp":
        cmd += ["-write", base + ".png.tmp.png"]
    cmd += ["-fill", "white", "-colorize", "100"] + PNG_OPTS + ["PNG32:" + base + "_b.png"]
    jobs.add(cmd)


# ---- Words drawn into pictures ----

# The game loads no picture per language, so a picture carries no words of
# a language: only digits, signs, names and words that read the same in
# every language the products offer. Each drawn text is listed in the
# manifest WORDS_FILE (picture, size, text, its languages, and how it was
# drawn), which tests/demo_data_check.py reads to measure every text against
# its picture's edges; the check decides for itself which texts read the same
# in every language of the products showing them (the languages given here
# are the maker's own word, which it does not take).
WORDS_FILE = os.path.join(DATA, ".demo-words.json")
WORDS = []
# Languages of a text: ANY for digits, signs and names; BOTH for a word that
# is the same in English and German.
ANY = ["*"]
BOTH = ["en", "de"]
_measured = {}


def text_margin(w, h):
    """Space kept between a text's ink and the edges of a w x h picture, in
    pixels: a tenth of its smaller side."""
    return max(1, min(w, h) // 10)


def text_size(text, font, pointsize):
    """Width and height of the text's ink at that size (ImageMagick)."""
    key = (text, font, pointsize)
    if key not in _measured:
        p = subprocess.run(["convert", "-size", "%dx%d" % (pointsize * (len(text) + 2), pointsize * 3), "xc:black",
                            "-font", font, "-pointsize", str(pointsize), "-fill", "white", "-gravity", "center",
                            "-annotate", "+0+0", text, "-format", "%@", "info:"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
        w, h = p.stdout.split("+")[0].split("x")
        _measured[key] = (int(w), int(h))
    return _measured[key]


def fit_pointsize(text, font, pointsize, w, h, offset=(0, 0), gravity="center"):
    """The largest size up to pointsize at which the text fits its picture
    with the margin: centred, or from its offset at the top."""
    margin = text_margin(w, h)
    room_w = w - 2 * margin - 2 * abs(offset[0])
    room_h = h - 2 * margin - (abs(offset[1]) if gravity == "north" else 2 * abs(offset[1]))
    first = True
    while pointsize > 6:
        tw, th = text_size(text, font, pointsize)
        # The ink's place about the text's origin varies a little: two
        # pixels to spare.
        if tw + 2 <= room_w and th + 2 <= room_h:
            break
        if first:
            first = False
            smaller = int(pointsize * min(room_w / (tw + 2.0), room_h / (th + 2.0)))
            pointsize = max(6, min(pointsize - 1, smaller + 1))
        else:
            pointsize -= 1
    return pointsize


def draw_text(path, w, h, text, langs, pointsize, fill="white", gravity="center", offset=(0, 0)):
    """ImageMagick arguments drawing the text into the picture path (w x h),
    at the largest size up to pointsize that fits; the text goes into the
    manifest."""
    if langs is None:
        sys.exit("make_demo_data: \"%s\" on %s: no languages given" % (text, path))
    size = fit_pointsize(text, BOLD_FONT, pointsize, w, h, offset, gravity)
    entry = {"picture": os.path.relpath(path, ROOT), "size": [w, h], "text": text, "languages": langs,
             "font": BOLD_FONT, "pointsize": size, "gravity": gravity, "offset": list(offset)}
    WORDS.append(entry)
    return ["-font", BOLD_FONT, "-pointsize", str(size), "-fill", fill, "-gravity", gravity,
            "-annotate", "%+d%+d" % tuple(offset), text]


def write_words():
    import json
    with open(WORDS_FILE, "w", encoding="utf-8") as f:
        json.dump(sorted(WORDS, key=lambda e: (e["picture"], e["text"])), f, indent=1, ensure_ascii=False)
        f.write("\n")


def background(jobs, path, w, h, seed, colours, label="", fmt="jpg", edge=False, langs=None):
    # A small plasma scaled up: smooth, and quick to make.
    picture = path + (".jpg" if fmt == "jpg" else ".png")
    cmd = ["convert", "-size", "%dx%d" % (max(1, w // 4), max(1, h // 4)), "-seed", str(seed),
           "plasma:" + colours, "-resize", "%dx%d!" % (w, h)]
    if label:
        cmd += draw_text(picture, w, h, label, langs, h // 12, "#ffffff80", "north", (0, h // 30))
    if edge:
        cmd += edge_draw(w, h)
    if fmt == "jpg":
        cmd += ["-quality", "85", "-sampling-factor", "2x2", picture]
    else:
        cmd += PNG_OPTS + ["PNG24:" + picture]
    jobs.add(cmd)


def flat(jobs, path, w, h, colour, text=None, alpha=True, edge=False, gravity="center", pointsize=None,
         offset=0, langs=None, symbol=None):
    """A plain picture, with a text or a symbol (symbol_draw) on it."""
    cmd = ["convert", "-size", "%dx%d" % (w, h), "xc:" + colour]
    if text:
        cmd += draw_text(path + ".png", w, h, text, langs, pointsize or max(8, h // 3), "white", gravity,
                         (0, offset))
    if symbol:
        cmd += symbol_draw(symbol, w, h)
    if edge:
        cmd += edge_draw(w, h)
    cmd += PNG_OPTS + [("PNG32:" if alpha else "PNG24:") + path + ".png"]
    jobs.add(cmd)


def symbol_draw(symbol, w, h):
    """ImageMagick arguments of a white sign in the middle of w x h: a
    loudspeaker ("sound") or a note ("music"), crossed out when its name
    ends in "-off"."""
    def pts(points):
        return " ".join("%d,%d" % (round(x * w), round(y * h)) for x, y in points)
    name, off = symbol.replace("-off", ""), symbol.endswith("-off")
    cmd = ["-fill", "white", "-stroke", "white", "-strokewidth", str(max(1, w // 40))]
    if name == "sound":
        cmd += ["-draw", "polygon " + pts([(0.24, 0.40), (0.38, 0.40), (0.58, 0.24), (0.58, 0.76), (0.38, 0.60),
                                           (0.24, 0.60)]),
                # A sound wave: an arc right of the cone.
                "-fill", "none", "-strokewidth", str(max(1, w // 20)),
                "-draw", "polyline " + pts([(0.60 + 0.12 * math.cos(math.radians(a)), 0.5 + 0.2 * math.sin(math.radians(a)))
                                            for a in range(-60, 61, 15)])]
    elif name == "music":
        cmd += ["-draw", "ellipse %d,%d %d,%d 0,360" % (round(0.40 * w), round(0.68 * h), round(0.11 * w), round(0.08 * h)),
                "-draw", "rectangle " + pts([(0.48, 0.26), (0.53, 0.68)]),
                "-draw", "polygon " + pts([(0.53, 0.26), (0.70, 0.36), (0.70, 0.44), (0.53, 0.36)])]
    else:
        sys.exit("make_demo_data: no symbol \"%s\"" % symbol)
    if off:
        cmd += ["-stroke", "#202020", "-strokewidth", str(max(2, w // 14)),
                "-draw", "line " + pts([(0.22, 0.22), (0.78, 0.78)])]
    return cmd


# ---- Level files ----

def scale_rect(r, s):
    return [int(round(v * s)) for v in r]


def level_ini(lines):
    """lines: (key, rect, background flag, file field)."""
    out = "[Level]\nNumFiles=%d\n" % sum(1 for ln in lines if ln[0] != "NumFiles")
    for key, rc, bg, field in lines:
        out += "%s=%d, %d, %d, %d, 0, 0, 0, 0, %d, 0, 0, %s\n" % (key, rc[0], rc[1], rc[2], rc[3], bg, field)
    return out


def grid_items(rng, count, area, size, prefix):
    """count item records laid out on a jittered grid inside area (x0, y0, x1, y1)."""
    x0, y0, x1, y1 = area
    cols = max(1, int(((x1 - x0) * count / max(1, (y1 - y0))) ** 0.5 + 0.999))
    rows = (count + cols - 1) // cols
    cw, ch = (x1 - x0) // cols, (y1 - y0) // rows
    items = []
    for i in range(count):
        c, r = i % cols, i // cols
        w = min(size, cw - 4)
        h = min(size, ch - 4)
        left = x0 + c * cw + rng.randint(0, max(0, cw - w - 2))
        top = y0 + r * ch + rng.randint(0, max(0, ch - h - 2))
        thing = THINGS[i % len(THINGS)]
        colour_word = COLOUR_WORDS[(i * 5 + i // len(THINGS)) % len(COLOUR_WORDS)]
        colour = COLOURS[COLOUR_WORDS.index(colour_word)]
        items.append({"key": "Obj%02d" % (i + 1), "rc": [left, top, left + w, top + h], "thing": thing,
                      "colour": colour, "field": "%s_%02d_%s_%s" % (prefix, i + 1, colour_word, thing)})
    return items


def make_levels(jobs):
    safe_base = (160, 0, 1120, 720)  # the safe frame of the 1280 x 720 scene
    inner = (safe_base[0] + 20, 40, safe_base[2] - 20, 560)
    for res, w, h in RESOLUTIONS:
        s = w / BASE_W
        # H01: a plain level.
        rng = random.Random(101)
        folder = os.path.join(DATA, "H01", res)
        os.makedirs(folder, exist_ok=True)
        background(jobs, os.path.join(folder, "Bkgd"), w, h, 1001, "wheat-sienna", "Demo 1", langs=BOTH)
        lines = [("Bkgd", [0, 0, w, h], 1, "H01_00_bkgd_meadow")]
        for it in grid_items(rng, 12, inner, 96, "H01"):
            # Obj05 (nothing to its right) is 100 x 60 with an edge.
            edge = it["key"] == "Obj05"
            if edge:
                it["rc"][2:] = [it["rc"][0] + 100, it["rc"][1] + 60]
            rc = scale_rect(it["rc"], s)
            item_picture(jobs, folder, it["key"], it["thing"], it["colour"], rc[2] - rc[0], rc[3] - rc[1],
                         edge=edge)
            lines.append((it["key"], rc, 0, it["field"]))
        write_text(os.path.join(folder, "Level.ini"), level_ini(lines))

        # H02: planes, a darkened overlay, silhouettes, a dropped lighting
        # line, a dummy, one item outside the safe frame and one too small.
        rng = random.Random(202)
        folder = os.path.join(DATA, "H02", res)
        os.makedirs(folder, exist_ok=True)
        bg_h = int(h * 1.2)  # taller than the scene: the view may go further down
        background(jobs, os.path.join(folder, "Sky"), w, bg_h, 2001, "skyblue-navy", "Demo 2", langs=BOTH)
        background(jobs, os.path.join(folder, "Hills"), w, h // 2, 2002, "green-darkgreen", "", fmt="png")
        flat(jobs, os.path.join(folder, "Ground"), w, h // 4, "#6b4f2a")
        flat(jobs, os.path.join(folder, "Shade"), w // 3, h // 3, "#00000080")
        flat(jobs, os.path.join(folder, "Lamp"), 32, 32, "#ffff00")
        lines = [("Sky", [0, 0, w, bg_h], 1, "H02_00_bkgd_sky"),
                 ("Lamp", scale_rect([600, 10, 632, 42], s), 0, "H02_00_lighting_lamp"),
                 ("Hills", [0, h // 2, w, h], 0, "H02_00_3plane_hills"),
                 ("Tree", scale_rect([200, 380, 300, 520], s), 0, "H02_00_tree")]
        item_picture(jobs, folder, "Tree", "leaf", "#2e8b57", int(100 * s), int(140 * s))
        lines.append(("Ground", [0, h * 3 // 4, w, h], 0, "H02_00_2plane_bkgd_ground"))
        for it in grid_items(rng, 8, (200, 60, 1080, 520), 90, "H02"):
            rc = scale_rect(it["rc"], s)
            # Obj01 (90 x 90, nothing over it) carries an edge.
            item_picture(jobs, folder, it["key"], it["thing"], it["colour"], rc[2] - rc[0], rc[3] - rc[1],
                         edge=it["key"] == "Obj01")
            lines.append((it["key"], rc, 0, it["field"]))
        # Planted warnings: outside the safe frame, and too small.
        rc = scale_rect([20, 300, 120, 400], s)
        item_picture(jobs, folder, "Outside", "bell", "#ffd700", rc[2] - rc[0], rc[3] - rc[1])
        lines.append(("Outside", rc, 0, "H02_90_golden_bell"))
        rc = scale_rect([900, 600, 910, 610], s)
        item_picture(jobs, folder, "Tiny", "ring", "#e377c2", rc[2] - rc[0], rc[3] - rc[1])
        lines.append(("Tiny", rc, 0, "H02_91_tiny_ring"))
        lines.append(("Marker", scale_rect([640, 600, 700, 660], s), 0, "H02_92_dummy_marker"))
        lines.append(("Shade", scale_rect([800, 100, 1100, 400], s), 0, "H02_00_darken_shade"))
        write_text(os.path.join(folder, "Level.ini"), level_ini(lines))

        # H03: forty items.
        rng = random.Random(303)
        folder = os.path.join(DATA, "H03", res)
        os.makedirs(folder, exist_ok=True)
        background(jobs, os.path.join(folder, "Bkgd"), w, h, 3001, "tan-maroon", "Demo 3", langs=BOTH)
        lines = [("Bkgd", [0, 0, w, h], 1, "H03_00_bkgd_attic")]
        for n, it in enumerate(grid_items(rng, 40, (170, 30, 1110, 700), 80, "H03")):
            rc = scale_rect(it["rc"], s)
            # One item as WebP (30 x 30), one as JPEG with its "_a.jpg"
            # alpha companion (102 x 62), both with an edge.
            fmt = "webp" if n == 5 else "png"
            edge = n in (5, 6)
            if edge:
                it["rc"][2:] = [it["rc"][0] + (30, 102)[n - 5], it["rc"][1] + (30, 62)[n - 5]]
                rc = scale_rect(it["rc"], s)
            item_picture(jobs, folder, it["key"], it["thing"], it["colour"], rc[2] - rc[0], rc[3] - rc[1], fmt,
                         edge)
            lines.append((it["key"], rc, 0, it["field"]))
        write_text(os.path.join(folder, "Level.ini"), level_ini(lines))

        # H04: spot the difference: two halves, the differences on the
        # right half (partly outside the safe frame).
        folder = os.path.join(DATA, "H04", res)
        os.makedirs(folder, exist_ok=True)
        background(jobs, os.path.join(folder, "Left"), w // 2, h, 4001, "orchid-indigo", "A", langs=ANY)
        background(jobs, os.path.join(folder, "Right"), w // 2, h, 4001, "orchid-indigo", "B", langs=ANY)
        lines = [("Left", [0, 0, w // 2, h], 1, "H04_00_bkgd_left"),
                 ("Right", [w // 2, 0, w, h], 1, "H04_00_bkgd_right")]
        for i, (x, y) in enumerate([(700, 100), (900, 250), (1150, 400), (760, 520), (1000, 600)]):
            rc = scale_rect([x, y, x + 70, y + 70], s)
            thing = THINGS[(i * 3) % len(THINGS)]
            item_picture(jobs, folder, "Diff%d" % (i + 1), thing, COLOURS[i], rc[2] - rc[0], rc[3] - rc[1])
            lines.append(("Diff%d" % (i + 1), rc, 0, "H04_%02d_%s" % (i + 1, thing)))
        write_text(os.path.join(folder, "Level.ini"), level_ini(lines))

        make_hud(jobs, "HUD", res, w, h, 300)
        make_hud(jobs, "HUDShort", res, w, h, 10)


def make_hud(jobs, name, res, w, h, seconds, base=DATA):
    """A HUD file with every keyword; its timer runs for seconds."""
    folder = os.path.join(base, name, res)
    os.makedirs(folder, exist_ok=True)
    s = w / BASE_W
    bar_top = 620
    # The panel spans the scene; everything on it lies within the 4:3 safe
    # frame (x 160 to 1120 of the 1280 x 720 scene), which every screen
    # shows.
    parts = [
        ("Panel", [0, bar_top, 1280, 720], "#202020c0", None, "Hud_00_panel"),
        ("Menu", [165, bar_top + 10, 235, bar_top + 90], "#4060a0", "II", "Hud_01_menu"),
        ("Hint", [1038, bar_top + 10, 1118, bar_top + 90], "#a06040", "?", "Hud_02_hint0"),
    ]
    # The hints left: a row of marks along the hint button's foot, the first
    # on the right.
    for n in range(1, 6):
        x = 1103 - (n - 1) * 15
        parts.append(("Hint%d" % n, [x, bar_top + 72, x + 14, bar_top + 86], "#ffd700", str(n),
                      "Hud_%02d_hint%d" % (2 + n, n)))
    parts += [
        ("Points", [255, bar_top + 10, 415, bar_top + 50], "#303030", None, "Hud_10_points"),
        # Wide enough for a picture of 100 pixels in a sixth of it.
        ("Items", [425, bar_top + 10, 1033, bar_top + 90], "#303030", None, "Hud_11_items"),
        ("Time0", [255, bar_top + 60, 415, bar_top + 80], "#404040", None, "Hud_12_time0"),
        ("Time", [255, bar_top + 60, 415, bar_top + 80], "#40c040", None, "Hud_13_time%d" % seconds),
        ("Clock", [235, bar_top + 55, 265, bar_top + 85], "#ffffff", None, "Hud_14_icon_clock"),
        ("Text", [320, 200, 960, 420], "#000000c0", None, "Hud_15_text"),
        ("Torch", [170, 0, 270, 100], "#ffffff", None, "Hud_16_torch"),
        ("Zoom", [170, 0, 270, 100], "#ffffff", None, "Hud_17_zoom"),
        ("Spacer", [1034, bar_top + 2, 1037, bar_top + 8], None, None, "Hud_18_dummy"),
    ]
    lines = []
    for key, rc, colour, text, field in parts:
        rc = scale_rect(rc, s)
        if colour:
            # The time bar (160 x 20) and the clock (30 x 30) carry an edge.
            flat(jobs, os.path.join(folder, key), rc[2] - rc[0], rc[3] - rc[1], colour, text,
                 edge=key in ("Time", "Clock"), langs=ANY)
        lines.append((key, rc, 0, field))
    write_text(os.path.join(folder, "Level.ini"), level_ini(lines))


def make_config():
    cfg = os.path.join(DATA, "Res", "Cfg")
    write_text(os.path.join(cfg, "ZUMR.cfg.txt"), ini("HO", [
        ("dwZones", "0,1,0,0"),
        ("dwM3Freq", "0"),
        ("Particles.szTexName", "Data/Res/Tex/Particle06"),
        ("Fonts.Menu", "0.062500,2,0.500000,0,Data/Res/Fnt/Menu"),
        ("Fonts.Hud", "0.031250,2,0.500000,0,Data/Res/Fnt/Hud"),
        ("Fonts.Score", "0.031250,2,0.500000,0,Data/Res/Fnt/Hud"),
        ("Fonts.Splash", "0.125000,2,0.500000,0,Data/Res/Fnt/Hud"),
        ("Fonts.Dialog", "0.031250,2,0.500000,0,Data/Res/Fnt/Hud"),
    ]))
    write_text(os.path.join(cfg, "Alerts.cfg.txt"), ini("Alerts", [
        ("dwBkgd", "0xC0FFFFFF"), ("dwText", "0xFF000000"), ("dwFlags", "0"), ("fWidth", "0.32")]))
    # The names of every item of every level, the products' own levels
    # too, in both languages.
    names = sorted(level_item_names())
    write_text(os.path.join(cfg, "Namesen.ini"), ini("en", [(n, english_name(n)) for n in names]), bom=True)
    write_text(os.path.join(cfg, "Namesde.ini"), ini("de", [(n, german_name(n)) for n in names]), bom=True)


# German item names: the things (noun, gender) and the adjectives' stems.
DE_THINGS = {"apple": ("Apfel", "m"), "cup": ("Tasse", "f"), "ball": ("Ball", "m"), "star": ("Stern", "m"),
             "box": ("Kiste", "f"), "key": ("Schlüssel", "m"), "ring": ("Ring", "m"), "leaf": ("Blatt", "n"),
             "bell": ("Glocke", "f"), "kite": ("Drachen", "m"), "moon": ("Mond", "m"), "fish": ("Fisch", "m"),
             "tree": ("Baum", "m")}
DE_ADJECTIVES = {"red": "rot", "blue": "blau", "green": "grün", "orange": "orangefarben", "purple": "violett",
                 "brown": "braun", "pink": "rosafarben", "cyan": "türkisfarben", "olive": "olivgrün",
                 "grey": "grau", "gold": "golden", "golden": "golden", "teal": "blaugrün", "tiny": "winzig"}
# Names of their own.
NAME_OVERRIDES = {"blue cup": ("Teacup", "Teetasse")}


def english_name(name):
    if name in NAME_OVERRIDES:
        return NAME_OVERRIDES[name][0]
    return " ".join(w[:1].upper() + w[1:] for w in name.split())


def german_name(name):
    """An adjective before the noun takes the ending of its gender, as
    without an article."""
    if name in NAME_OVERRIDES:
        return NAME_OVERRIDES[name][1]
    words = name.split()
    if not words or words[-1] not in DE_THINGS or any(w not in DE_ADJECTIVES for w in words[:-1]):
        sys.exit("make_demo_data: no German name for the item \"%s\"" % name)
    noun, gender = DE_THINGS[words[-1]]
    ending = {"m": "er", "f": "e", "n": "es"}[gender]
    adjectives = [DE_ADJECTIVES[w] + ending for w in words[:-1]]
    return " ".join([a[:1].upper() + a[1:] for a in adjectives[:1]] + adjectives[1:] + [noun])


# Words of an object's file field that make it no item of the list: the
# lighting lines are dropped, the others are backgrounds, planes or dummies.
NOT_ITEMS = ("lighting", "bkgd", "dummy", "darken", "darker", "1plane", "2plane", "3plane")


def level_item_names():
    """The names the game shows for the items of every level folder made
    (the field after its second '_', '_' read as a space, in lower case)."""
    names = set()
    for data in [DATA] + [os.path.join(PRODUCTS, c, "Data") for c in sorted(os.listdir(PRODUCTS))]:
        for level in sorted(os.listdir(data)) if os.path.isdir(data) else []:
            if not (level.startswith("H") and level[1:].isdigit()):
                continue
            for res in sorted(os.listdir(os.path.join(data, level))):
                path = os.path.join(data, level, res, "Level.ini")
                if not os.path.exists(path):
                    continue
                with open(path, encoding="utf-8") as f:
                    lines = [ln for ln in f.read().splitlines() if "=" in ln and not ln.startswith("NumFiles")]
                for ln in lines[1:]:  # the first object is the background
                    field = ln.split(",")[-1].strip()
                    name = field.split("_", 2)[-1].replace("_", " ").lower()
                    if not any(w in name for w in NOT_ITEMS):
                        names.add(name)
    return names


def make_sounds(jobs):
    sfx = os.path.join(DATA, "Res", "Sfx")
    os.makedirs(sfx, exist_ok=True)
    # The rain loop's tone lies apart from every other sound's and from the
    # music tracks' notes, so that a wave capture tells it apart.
    for name, freq, secs in [("Bad", 220, 0.25), ("Hint", 880, 0.3), ("Pause", 440, 0.2),
                             ("Select", 660, 0.15), ("Rain", 1250, 1.0)]:
        # -R -D: no random dither, so that the files are the same every time.
        jobs.add(["sox", "-R", "-D", "-n", "-r", "22050", "-b", "16", "-c", "1", os.path.join(sfx, name + ".wav"),
                  "synth", str(secs), "sine", str(freq), "fade", "0.01", str(secs), "0.05", "vol", "0.5"])


def make_textures(jobs):
    # The particle textures Data/Res/Tex/Particle01..08.png are kept in the
    # repository (tools/make_particle_textures.sh makes them).
    gui = os.path.join(DATA, "Res", "Gui")
    os.makedirs(gui, exist_ok=True)
    flat(jobs, os.path.join(gui, "Button"), 256, 64, "#3a6ea5")
    flat(jobs, os.path.join(gui, "ButtonDown"), 256, 64, "#24466b")
    flat(jobs, os.path.join(gui, "Panel"), 64, 64, "#202830e0")
    flat(jobs, os.path.join(gui, "ListItem"), 512, 48, "#ffffff30")
    background(jobs, os.path.join(gui, "MenuBkgd"), 1280, 720, 5001, "steelblue-black")
    logos = os.path.join(DATA, "Logos")
    os.makedirs(logos, exist_ok=True)
    flat(jobs, os.path.join(logos, "Demo"), 512, 256, "#101820", "DEMO", alpha=False, langs=BOTH)
    splash = os.path.join(DATA, "Splash")
    os.makedirs(splash, exist_ok=True)
    # The title is 1278 x 718 with an edge, stretched over the screen.
    title_picture(jobs, DATA, 6001, "gold-firebrick")
    # The outro carries no words: the credits over it end with the thanks.
    background(jobs, os.path.join(splash, "Outro"), 1280, 720, 6002, "lightblue-black")


def title_picture(jobs, data, seed, colours):
    """The title screen's picture under data/Splash: 1278 x 718 with an edge,
    stretched over the screen. It carries no words: the title screen writes
    the product's name from its manifest over it."""
    splash = os.path.join(data, "Splash")
    os.makedirs(splash, exist_ok=True)
    background(jobs, os.path.join(splash, "Title"), 1278, 718, seed, colours, "", edge=True)


def make_loading(jobs):
    # The loading screen's pictures: a plain white bar (drawn faint as the
    # track and opaque as the fill) and two logos.
    tex = os.path.join(DATA, "Res", "Tex")
    flat(jobs, os.path.join(tex, "progress"), 128, 16, "#ffffff")
    flat(jobs, os.path.join(tex, "loadm"), 128, 128, "#1f4e79", "ZUMR", langs=ANY)
    flat(jobs, os.path.join(tex, "loadn"), 128, 128, "#7a2e1f", "ZUMR", langs=ANY)


# ---- The match-3 round ----

M3_BLOCKS = [("apple", "#e03030"), ("box", "#3070e0"), ("star", "#30b040"), ("kite", "#f0c020"),
             ("cup", "#a040c0"), ("leaf", "#20c0c0")]


def make_m3(jobs):
    """The bonus round's folder M3 for every resolution: a background, the
    cell picture, six block pictures, the skip button's two pictures and
    Level.ini with an 8 x 8 board in the upper middle of the scene."""
    for res, w, h in RESOLUTIONS:
        folder = os.path.join(DATA, "M3", res)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        s = w / BASE_W
        # Zoomed by 1.35 about the middle, the board stays above the HUD,
        # which rises by its item list's height while the round runs.
        cell = int(round(48 * s))
        block = int(round(42 * s))
        board_x, board_y = (w - 8 * cell) // 2, int(round(104 * s))
        background(jobs, os.path.join(folder, "Bkgd"), w, h, 7001, "midnightblue-black", "Bonus", langs=BOTH)
        jobs.add(["convert", "-size", "%dx%d" % (cell, cell), "xc:none", "-fill", "#ffffff30", "-stroke", "#ffffff60",
                  "-draw", "roundrectangle 1,1 %d,%d %d,%d" % (cell - 2, cell - 2, cell // 8, cell // 8)] +
                 PNG_OPTS + ["PNG32:" + os.path.join(folder, "Cell.png")])
        names = []
        for i, (thing, colour) in enumerate(M3_BLOCKS):
            name = "Blk%d" % i
            names.append(name)
            # 42 x 42 blocks with an edge.
            jobs.add(["convert", "-size", "%dx%d" % (block, block), "xc:none", "-fill", colour, "-stroke", "black",
                      "-strokewidth", str(max(1, block // 28))] + shape_draw(thing, block, block) +
                     edge_draw(block, block) + PNG_OPTS + ["PNG32:" + os.path.join(folder, name + ".png")])
        # Inside the 4:3 safe frame, right of the zoomed board.
        skip = scale_rect([940, 20, 160, 48], s)
        flat(jobs, os.path.join(folder, "Skip_0"), skip[2], skip[3], "#3a6ea5")
        flat(jobs, os.path.join(folder, "Skip_1"), skip[2], skip[3], "#24466b")
        write_text(os.path.join(folder, "Level.ini"), ini("Level", [
            ("Bkgd", "Bkgd"),
            ("Cell", "Cell"),
            ("Blks", ", ".join(names)),
            ("Board", "8,8,%d,%d,%d,%d" % (board_x, board_y, cell, cell)),
            ("Cost", "50"),
            ("Scaling", "0"),
            ("Shadow", "0.05"),
            ("Scale", "1.35"),
            ("Skip", "%d,%d,%d,%d,Skip" % tuple(skip)),
        ]))


def make_fonts():
    fnt = os.path.join(DATA, "Res", "Fnt")
    os.makedirs(fnt, exist_ok=True)
    for name, src, pkg in [("Menu", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "fonts-dejavu-core"),
                           ("Hud", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                            "fonts-liberation2")]:
        if not os.path.exists(src):
            sys.exit("make_demo_data: %s is missing (Debian package %s)" % (src, pkg))
        shutil.copyfile(src, os.path.join(fnt, name + ".ttf"))
        lic = "/usr/share/doc/%s/copyright" % pkg
        if os.path.exists(lic):
            shutil.copyfile(lic, os.path.join(fnt, name + ".LICENSE.txt"))


def convert_special(jobs):
    """The WebP and JPEG-with-alpha items of H03, from the PNGs made first."""
    for res, _, _ in RESOLUTIONS:
        folder = os.path.join(DATA, "H03", res)
        tmp = os.path.join(folder, "Obj06.png.tmp.png")
        jobs.add(["cwebp", "-quiet", "-lossless", "-exact", tmp, "-o", os.path.join(folder, "Obj06.wep")])
        base = os.path.join(folder, "Obj07")
        jobs.add(["sh", "-c", 'convert "$1.png" -background black -alpha remove -quality 90 "$1.jpg" && '
                  'convert "$1.png" -alpha extract -quality 90 "$1_a.jpg" && rm "$1.png"', "sh", base])
    jobs.run()
    for res, _, _ in RESOLUTIONS:
        os.remove(os.path.join(DATA, "H03", res, "Obj06.png.tmp.png"))


# ---- The level-select menu ----

MENU_DIALOG = """[Canvas]
Canvas=1280 720
[Dialog]
Bkgd=1 0 0 0 1280 720 0 0 1 - MenuBkgd.jpg
Bkgd=9100 300 240 20 800 100 0 0 2 IDS_TITLE_LEVELS Title.png
Table=9001 0 80 150 720 480 0 0 1 - ListBack.png
Button=9002 300 880 150 320 80 0 0 1 IDS_LABEL_PLAY Button.png ButtonDown.png ButtonOff.png
Button=9003 300 880 260 320 80 0 0 1 IDS_LABEL_WORDS Button.png ButtonDown.png ButtonOff.png
Button=9004 300 880 370 320 80 0 0 1 IDS_LABEL_REBUILD Button.png ButtonDown.png ButtonOff.png
Button=9009 300 880 550 320 80 0 0 1 IDS_LABEL_QUIT Button.png ButtonDown.png ButtonOff.png
"""


def make_menu(jobs):
    """Data/GUI/DlgMainMenu.ini with its pictures: a list of the levels on
    the left, the play, item-list mode, rebuild and quit buttons on the
    right."""
    gui = os.path.join(DATA, "GUI")
    shutil.rmtree(gui, ignore_errors=True)
    os.makedirs(gui)
    write_text(os.path.join(gui, "DlgMainMenu.ini"), MENU_DIALOG)
    background(jobs, os.path.join(gui, "MenuBkgd"), 1280, 720, 2601, "steelblue-midnightblue")
    gui_title(jobs, gui)
    flat(jobs, os.path.join(gui, "ListBack"), 720, 480, "#000000a0")
    flat(jobs, os.path.join(gui, "Button"), 320, 80, "#3a6ea5")
    flat(jobs, os.path.join(gui, "ButtonDown"), 320, 80, "#24466b")
    flat(jobs, os.path.join(gui, "ButtonOff"), 320, 80, "#606060")


# ---- The profile dialog, the picture menus and the tutorial pages ----

PROFILE_DIALOG_HEAD = """[Canvas]
Canvas=1280 720
[Dialog]
Bkgd=100 0 240 90 800 560 0 0 1 - Panel.png
"""


def make_picture_menus(jobs):
    """Data/DlgProfile/DlgProfile.ini (three player slots: name field, select
    and delete button; the close button) and, for the products without a GUI
    main menu, the picture menus MenuMain and MenuPause and five tutorial
    pages in HowTo. Menu buttons are two pictures, normal and pressed (the
    digit 0 or 1 in the file name); the file names carry the buttons'
    keywords."""
    dlg = os.path.join(DATA, "DlgProfile")
    shutil.rmtree(dlg, ignore_errors=True)
    os.makedirs(dlg)
    text = PROFILE_DIALOG_HEAD
    for s in range(3):
        y = 150 + 130 * s
        text += "Bkgd=%d 300 280 %d 400 80 0 0 1 - Field.png Field.png FieldOff.png\n" % (3 * s, y)
        text += "Button=%d 300 700 %d 140 80 0 0 1 - Button.png ButtonDown.png ButtonOff.png\n" % (3 * s + 1, y)
        text += "Button=%d 300 860 %d 140 80 0 0 1 - Button.png ButtonDown.png ButtonOff.png\n" % (3 * s + 2, y)
    text += "Button=9 300 560 540 160 80 0 0 1 IDS_LABEL_CLOSE Button.png ButtonDown.png ButtonOff.png\n"
    write_text(os.path.join(dlg, "DlgProfile.ini"), text)
    flat(jobs, os.path.join(dlg, "Panel"), 800, 560, "#102030e0")
    flat(jobs, os.path.join(dlg, "Field"), 400, 80, "#1e2a38")
    flat(jobs, os.path.join(dlg, "FieldOff"), 400, 80, "#404040")
    flat(jobs, os.path.join(dlg, "Button"), 140, 80, "#3a6ea5")
    flat(jobs, os.path.join(dlg, "ButtonDown"), 140, 80, "#24466b")
    flat(jobs, os.path.join(dlg, "ButtonOff"), 140, 80, "#606060")

    # (folder, [(key, rect, colour or None, caption, file field)]); the first
    # object is the background. Pictures without a caption carry the label
    # the menu draws on them; a caption "@name" is a sign (symbol_draw).
    screens = {
        "MenuMain": [
            ("Bkgd", [0, 0, 1280, 720], "plasma", "", "Menu_bkgd"),
            # Wide enough for "Welcome, Player!" in every language at the
            # menu font's size (a long player name is drawn smaller or cut);
            # the "Tap above ..." line goes below it.
            ("Welcome", [320, 28, 960, 124], "#00000060", None, "Menu_welcome0"),
            ("Play0", [480, 200, 800, 280], "#3a6ea5", None, "Menu_play0"),
            ("Play1", [480, 200, 800, 280], "#24466b", None, "Menu_play1"),
            ("Quit0", [480, 420, 800, 500], "#a5563a", None, "Menu_quit0"),
            ("Quit1", [480, 420, 800, 500], "#6b3424", None, "Menu_quit1"),
            # Side buttons, which the game moves inward on a screen narrower
            # than 16:9 by the strip such a screen cuts off (all of it at
            # 4:3): they stand in the left strip, and so keep their place by
            # the screen's edge at every aspect. The tutorial's button gets
            # no label from the game: a question mark.
            ("HowTo0", [40, 400, 120, 480], "#3a6ea5", "?", "Menu_howto0"),
            ("HowTo1", [40, 400, 120, 480], "#24466b", "?", "Menu_howto1"),
            ("SoundOn", [40, 500, 120, 580], "#2ca02c", "@sound", "Menu_sound0"),
            ("SoundOff", [40, 500, 120, 580], "#7f7f7f", "@sound-off", "Menu_sound1"),
            ("MusicOn", [40, 600, 120, 680], "#2ca02c", "@music", "Menu_music0"),
            ("MusicOff", [40, 600, 120, 680], "#7f7f7f", "@music-off", "Menu_music1"),
            ("PlayLabel", [500, 210, 780, 270], None, None, "Menu_label_dummy_play"),
        ],
        "MenuPause": [
            # The word stands in the panel's top 100 pixels, above the buttons.
            ("Panel", [440, 160, 840, 560], "#203040e0", "Pause", "Pause_panel"),
            ("Resume0", [480, 260, 800, 340], "#3a6ea5", None, "Pause_resume0"),
            ("Resume1", [480, 260, 800, 340], "#24466b", None, "Pause_resume1"),
            ("End0", [480, 400, 800, 480], "#a5563a", None, "Pause_end0"),
            ("End1", [480, 400, 800, 480], "#6b3424", None, "Pause_end1"),
        ],
        "HowTo": [
            ("Panel", [160, 60, 1120, 660], "#203040f0", None, "HowTo_panel"),
            ("Title", [190, 80, 1090, 180], None, None, "HowTo_text_dummy"),
            # Pages: the last in the file is the first page.
            ("PageE", [340, 200, 940, 540], "#9467bd", "5", "HowTo_picture"),
            ("PageD", [340, 200, 940, 540], "#ff7f0e", "4", "HowTo_picture"),
            ("PageC", [340, 200, 940, 540], "#2ca02c", "3", "HowTo_picture"),
            ("PageB", [340, 200, 940, 540], "#1f77b4", "2", "HowTo_picture_body"),
            ("PageA", [340, 200, 940, 540], "#d62728", "1", "HowTo_picture"),
            ("Left", [160, 560, 260, 640], "#3a6ea5", "<", "HowTo_left"),
            ("Right", [1020, 560, 1120, 640], "#3a6ea5", ">", "HowTo_right"),
            ("Close", [1060, 80, 1120, 140], "#a5563a", "X", "HowTo_close"),
        ],
    }
    for name, objs in screens.items():
        for res, w, h in RESOLUTIONS:
            s = w / BASE_W
            folder = os.path.join(DATA, name, res)
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            lines = []
            for key, rc, colour, caption, field in objs:
                rc = scale_rect(rc, s)
                if colour == "plasma":
                    background(jobs, os.path.join(folder, key), rc[2] - rc[0], rc[3] - rc[1], 2701,
                               "darkseagreen-darkslategray", caption)
                elif key == "Panel" and name == "MenuPause":
                    # The word at the top, where the buttons leave it free.
                    # "Pause" is the same word in English and German.
                    flat(jobs, os.path.join(folder, key), rc[2] - rc[0], rc[3] - rc[1], colour, caption,
                         gravity="north", pointsize=int(round(64 * s)), offset=int(round(20 * s)), langs=BOTH)
                elif caption == "?":
                    flat(jobs, os.path.join(folder, key), rc[2] - rc[0], rc[3] - rc[1], colour, caption,
                         pointsize=int(round(52 * s)), langs=ANY)
                elif colour and caption and caption.startswith("@"):
                    flat(jobs, os.path.join(folder, key), rc[2] - rc[0], rc[3] - rc[1], colour,
                         symbol=caption[1:])
                elif colour:
                    # The first tutorial page (600 x 340) carries an edge.
                    # Captions are signs and page numbers.
                    flat(jobs, os.path.join(folder, key), rc[2] - rc[0], rc[3] - rc[1], colour, caption,
                         edge=key == "PageA", langs=ANY)
                lines.append((key, rc, 0, field))
            write_text(os.path.join(folder, "Level.ini"), level_ini(lines))


# ---- The sibling products' data sets ----

PRODUCTS = os.path.join(ROOT, "tests", "products")


def manifest(code, title, lines):
    return "AppId VBQ %s support@%s.invalid %s\nPlatform 1\nFlurryId %s-demo\n" \
        "Languages en windows-1252 de windows-1252\nLogos Demo\n" % (code, code.lower(), title, code) + \
        "".join(l + "\n" for l in lines)


def product_config(base, code, levels, m3freq, envs=None):
    write_text(os.path.join(base, "Data", "Res", "Cfg", code + ".cfg.txt"), ini("HO", [
        ("Levels", levels)] + ([("Envs", envs)] if envs else []) + [
        ("dwM3Freq", str(m3freq)),
        ("dwZones", "0,1,0,0"),
        ("Fonts.Menu", "0.062500,2,0.500000,0,Data/Res/Fnt/Menu"),
        ("Fonts.Hud", "0.031250,2,0.500000,0,Data/Res/Fnt/Hud"),
        ("Fonts.Score", "0.031250,2,0.500000,0,Data/Res/Fnt/Hud"),
        ("Fonts.Splash", "0.125000,2,0.500000,0,Data/Res/Fnt/Hud"),
        ("Fonts.Dialog", "0.031250,2,0.500000,0,Data/Res/Fnt/Hud"),
    ]))


def small_level(jobs, base, name, res, w, h, seed, count):
    """A level of count items over a plasma background in base/Data/name/res."""
    s = w / BASE_W
    rng = random.Random(seed)
    folder = os.path.join(base, "Data", name, res)
    os.makedirs(folder, exist_ok=True)
    background(jobs, os.path.join(folder, "Bkgd"), w, h, seed, "khaki-olive", name, langs=ANY)
    lines = [("Bkgd", [0, 0, w, h], 1, "%s_00_bkgd_room" % name)]
    for it in grid_items(rng, count, (200, 60, 1080, 520), 110, name):
        rc = scale_rect(it["rc"], s)
        item_picture(jobs, folder, it["key"], it["thing"], it["colour"], rc[2] - rc[0], rc[3] - rc[1])
        lines.append((it["key"], rc, 0, it["field"]))
    write_text(os.path.join(folder, "Level.ini"), level_ini(lines))


# A GUI dialog's title: a label of the texts over a clear picture that gives
# it its area (centred in it, at twice the dialog font's size), so that the
# background carries no words.
GUI_TITLE = "Bkgd=9100 300 240 20 800 100 0 0 2 %s Title.png\n"


def gui_title(jobs, folder):
    flat(jobs, os.path.join(folder, "Title"), 800, 100, "#00000000")


def gui_dialog(jobs, folder, name, buttons, title_key):
    """A GUI dialog file over a background with its title (a text key) and
    a column of buttons (id, text key)."""
    os.makedirs(folder, exist_ok=True)
    text = "[Canvas]\nCanvas=1280 720\n[Dialog]\nBkgd=1 0 0 0 1280 720 0 0 1 - MenuBkgd.jpg\n"
    text += GUI_TITLE % title_key
    for n, (wid, key) in enumerate(buttons):
        text += "Button=%d 300 480 %d 320 80 0 0 1 %s Button.png ButtonDown.png ButtonOff.png\n" % (
            wid, 150 + 110 * n, key)
    write_text(os.path.join(folder, name), text)
    background(jobs, os.path.join(folder, "MenuBkgd"), 1280, 720, 2701, "darkslateblue-black")
    gui_title(jobs, folder)
    flat(jobs, os.path.join(folder, "Button"), 320, 80, "#3a6ea5")
    flat(jobs, os.path.join(folder, "ButtonDown"), 320, 80, "#24466b")
    flat(jobs, os.path.join(folder, "ButtonOff"), 320, 80, "#606060")


# The products with credits of their own, and their names.
PRODUCT_TITLES = [("WYLT", "Demo Word Hunt"), ("TUVE", "Demo Sibling"), ("QEFA", "Demo Shop")]


def make_products(jobs):
    """tests/products/<code>/: what a product adds to the shared demo data so
    that its road can be started: a manifest (ZUMR.mta.txt with the product
    field), its game configuration with the level list, and the data only
    that product reads. A road copies Data/, then the product's folder over
    it."""
    shutil.rmtree(PRODUCTS, ignore_errors=True)
    # WYLT: the smallest resolution row only, a GUI main menu, two levels in
    # a row, then the outro with the credits.
    base = os.path.join(PRODUCTS, "WYLT")
    write_text(os.path.join(base, "ZUMR.mta.txt"), manifest("WYLT", "Demo Word Hunt", [
        "Resolutions 480", "StoreSearch https://store.invalid/search?q=demo"]))
    # Its second level has weather: the bright rain (code 5) with its loop.
    product_config(base, "WYLT", "1, 0, 2, 0", 0, "2, 5")
    for n, name in enumerate(["H01", "H02"]):
        small_level(jobs, base, name, "0480", 856, 480, 8100 + n, 3)
    make_hud(jobs, "HUD", "0480", 856, 480, 300, base=os.path.join(base, "Data"))
    gui_dialog(jobs, os.path.join(base, "Data", "MenuMain"), "MenuMain.ini",
               [(9002, "IDS_LABEL_PLAY"), (9003, "IDS_LABEL_WORDS"), (9004, "IDS_LABEL_STORE"),
                (9009, "IDS_LABEL_QUIT")], "IDS_TITLE_MENU")
    # A product with picture menus, the bonus round after every level, the
    # map and the story dialogs where the shared data has them.
    for code, title, extra in [("TUVE", "Demo Sibling", []),
                               ("QEFA", "Demo Shop", ["ShopPage https://shop.invalid/qefa"])]:
        base = os.path.join(PRODUCTS, code)
        write_text(os.path.join(base, "ZUMR.mta.txt"), manifest(code, title, ["Resolutions 720"] + extra))
        product_config(base, code, "1, 0, 2, 1" if code == "TUVE" else "1, 0", 1 if code == "TUVE" else 0)
    # The credits carry each product's own name; WYLT, the product with a
    # title screen, has its own title picture.
    title_picture(jobs, os.path.join(PRODUCTS, "WYLT", "Data"), 6003, "khaki-darkgreen")
    for code, title in PRODUCT_TITLES:
        if code != "QEFA":
            write_credits(os.path.join(PRODUCTS, code, "Data"), title)
    # QEFA's credits keep the product's own font scale: its look file sets
    # everything else. Its text is long enough to be ended by a tap.
    write_credits(os.path.join(PRODUCTS, "QEFA", "Data"), "Demo Shop", {
        "en": [("Group %d" % n, ["Name %d" % (2 * n), "Name %d" % (2 * n + 1)]) for n in range(1, 11)],
        "de": [("Gruppe %d" % n, ["Name %d" % (2 * n), "Name %d" % (2 * n + 1)]) for n in range(1, 11)]})
    write_text(os.path.join(PRODUCTS, "QEFA", "Data", "Res", "Cfg", "Credits.cfg.txt"), ini("Credits", [
        ("fShift", "0.0"), ("fCenter", "0.6"), ("fRange", "0.3"), ("fCurve", "8.0")]))
    # Lobbin: the launcher menu of three sibling programs.
    base = os.path.join(PRODUCTS, "Lobbin")
    write_text(os.path.join(base, "ZUMR.mta.txt"), manifest("Lobbin", "Demo Launcher", ["Resolutions 720"]))
    gui_dialog(jobs, os.path.join(base, "Data", "GUI"), "DlgMainMenu.ini",
               [(9001, "IDS_LABEL_KOPA"), (9002, "IDS_LABEL_TUVE"), (9003, "IDS_LABEL_BAXE"),
                (9009, "IDS_LABEL_QUIT")], "IDS_TITLE_LAUNCHER")


# The music tracks the products start: each track holds a steady drone of
# its own tone under a short tune, so that a wave capture tells which track
# plays (a narrow band around the drone) and that none does. The drones and
# the tunes keep apart from each other's bands and from the sound effects'
# tones (220, 440, 660, 880, 1250 and 2000 Hz).
MUSIC_TRACKS = [("Menu", 330, [392, 494, 784, 988], 2602),
                ("Game", 587, [494, 740, 831, 988], 2603)]
# The products whose screens start the tracks: WYLT's title and main menu,
# and the picture menus of the other products. The level viewer and the
# launcher play none.
MUSIC_PRODUCTS = ["WYLT", "TUVE", "QEFA"]


def make_music(jobs):
    """<code>/Assets/Menu.mp3 and Game.mp3 in each product folder that plays
    music: 4 s loops of eight notes over the track's drone, from sox and
    lame."""
    for code in MUSIC_PRODUCTS:
        assets = os.path.join(PRODUCTS, code, code, "Assets")
        os.makedirs(assets, exist_ok=True)
        for name, drone, tune, seed in MUSIC_TRACKS:
            rng = random.Random(seed)
            notes = [rng.choice(tune) for _ in range(8)]
            wav = os.path.join(assets, name + ".tmp.wav")
            synth = ["|sox -R -D -n -r 22050 -b 16 -c 1 -t wav - synth 0.5 sine %d fade 0.02 0.5 0.05 vol 0.5" % n
                     for n in notes]
            # The tune's notes one after another, mixed (each at half its
            # level) with the drone.
            cmd = ["sh", "-c",
                   'sox -R -D "$@" -r 22050 -c 1 -t wav - | '
                   'sox -R -D -m "|sox -R -D -n -r 22050 -b 16 -c 1 -t wav - synth 4 sine %d vol 0.5" -t wav - '
                   '-r 22050 -c 1 "$0" && lame --quiet -b 64 "$0" "${0%%.tmp.wav}.mp3" && rm "$0"' % drone,
                   wav] + synth
            jobs.add(cmd)


# ---- Story dialogs, the scene map and the credits ----

def make_story(jobs):
    """The "Scenes" screen (two persons, Anna on the left and Bruno on the
    right, each with a frame and the frame's text area) and the scenes files
    of both languages with the dialogs of the first two levels."""
    for res, w, h in RESOLUTIONS:
        folder = os.path.join(DATA, "Scenes", res)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        s = w / BASE_W
        parts = [
            # All within the 4:3 safe frame (x 160 to 1120).
            ("LeftFrame", [160, 440, 800, 700], "#1f3a5fd0", "Scenes_00_left"),
            ("RightFrame", [480, 440, 1120, 700], "#5f1f3ad0", "Scenes_01_right"),
            ("LeftText", [180, 460, 780, 680], None, "Scenes_02_leftdummy"),
            ("RightText", [500, 460, 1100, 680], None, "Scenes_03_rightdummy"),
            ("Anna", [180, 200, 400, 440], "#e04040", "Scenes_04_anna"),
            ("Bruno", [880, 200, 1100, 440], "#40c040", "Scenes_05_bruno"),
        ]
        lines = []
        for key, rc, colour, field in parts:
            rc = scale_rect(rc, s)
            if colour:
                # The portraits (220 x 240) carry an edge and the person's
                # name, sized to fit inside it.
                flat(jobs, os.path.join(folder, key), rc[2] - rc[0], rc[3] - rc[1], colour,
                     key if key in ("Anna", "Bruno") else None, edge=key in ("Anna", "Bruno"), langs=ANY)
            lines.append((key, rc, 0, field))
        write_text(os.path.join(folder, "Level.ini"), level_ini(lines))
    cfg = os.path.join(DATA, "Res", "Cfg")
    en = ("[Persons]\nAnna=Left\nBruno=Right\n"
          "[01]\nAnna=Welcome to the first scene!|Find every item in the list.\n"
          "Bruno=I keep an eye on the time.\nBruno=Tap an item where you see it.\n"
          "[01Won]\nAnna=Well found!\nBruno=On to the next scene.\n"
          "[02]\nBruno=The hills hide more than you think.\nAnna=Look behind the tree.\n")
    de = ("[Persons]\nAnna=Left\nBruno=Right\n"
          "[01]\nAnna=Willkommen in der ersten Szene!|Finde alles aus der Liste.\n"
          "Bruno=Ich behalte die Zeit im Blick.\nBruno=Tippe auf ein Teil, wo du es siehst.\n"
          "[01Won]\nAnna=Gut gefunden!\nBruno=Weiter zur nächsten Szene.\n"
          "[02]\nBruno=Die Hügel verbergen mehr, als du denkst.\nAnna=Schau hinter den Baum.\n")
    write_text(os.path.join(cfg, "Scenesen.ini"), en, bom=True)
    write_text(os.path.join(cfg, "Scenesde.ini"), de, bom=True)


def make_map(jobs):
    """The "Map" screen: a picture taller than the scene, three scene
    buttons ("map_N_completed") over their "not_completed" pictures, and a
    decoration."""
    for res, w, h in RESOLUTIONS:
        folder = os.path.join(DATA, "Map", res)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        s = w / BASE_W
        map_h = int(h * 1.25)
        # No words on the map: the scene buttons carry their numbers.
        background(jobs, os.path.join(folder, "Map"), w, map_h, 8001, "darkseagreen-darkolivegreen")
        lines = [("Map", [0, 0, w, map_h], 1, "Map_00_bkgd_map")]
        spots = [(180, 420), (560, 220), (940, 560)]
        for n, (x, y) in enumerate(spots, 1):
            rc = scale_rect([x, y, x + 160, y + 120], s)
            flat(jobs, os.path.join(folder, "Open%d" % n), rc[2] - rc[0], rc[3] - rc[1], "#505050", str(n), langs=ANY)
            lines.append(("Open%d" % n, rc, 0, "Map_%02d_map_%d_not_completed" % (10 + n, n)))
        for n, (x, y) in enumerate(spots, 1):
            rc = scale_rect([x, y, x + 160, y + 120], s)
            flat(jobs, os.path.join(folder, "Done%d" % n), rc[2] - rc[0], rc[3] - rc[1], "#d4a017", str(n), langs=ANY)
            lines.append(("Done%d" % n, rc, 0, "Map_%02d_map_%d_completed" % (20 + n, n)))
        rc = scale_rect([960, 40, 1100, 180], s)
        flat(jobs, os.path.join(folder, "Compass"), rc[2] - rc[0], rc[3] - rc[1], "#ffffffa0", "N", edge=True, langs=ANY)
        lines.append(("Compass", rc, 0, "Map_30_compass"))
        write_text(os.path.join(folder, "Level.ini"), level_ini(lines))


# The credits' groups in each language the products offer: (title, names).
# Every line is in its language; only names stay as they are.
CREDIT_GROUPS = {
    "en": [("Programming", ["Alex Demo", "Kim Demo"]), ("Pictures", ["Made with ImageMagick"]),
           ("Sounds", ["Made with SoX"]), ("Fonts", ["DejaVu and Liberation fonts"])],
    "de": [("Programmierung", ["Alex Demo", "Kim Demo"]), ("Bilder", ["Mit ImageMagick gemacht"]),
           ("Töne", ["Mit SoX gemacht"]), ("Schriften", ["Die Schriften DejaVu und Liberation"])],
}
CREDIT_THANKS = {"en": "Thanks for playing!", "de": "Danke fürs Spielen!"}


def credits_text(name, lang, groups=None):
    """The credits of a product: its name, the groups (a UTF-8 signature, CR
    LF line ends, blank lines between the groups), the thanks."""
    text = name + "\n\n"
    for title, names in groups or CREDIT_GROUPS[lang]:
        text += title + "\n" + "".join(n + "\n" for n in names) + "\n"
    return text + CREDIT_THANKS[lang] + "\n"


def write_credits(data, name, groups=None):
    """Credits.txt (English, also the fallback) and Creditsde.txt under
    data/Res/Cfg."""
    cfg = os.path.join(data, "Res", "Cfg")
    for lang, file in [("en", "Credits.txt"), ("de", "Creditsde.txt")]:
        write_text(os.path.join(cfg, file), credits_text(name, lang, groups and groups[lang]), bom=True)


def make_credits():
    """The credits' look and their text, in English and German."""
    cfg = os.path.join(DATA, "Res", "Cfg")
    write_text(os.path.join(cfg, "Credits.cfg.txt"), ini("Credits", [
        ("fScale", "1.0"), ("fShift", "0.0"), ("fCenter", "0.6"), ("fRange", "0.3"), ("fCurve", "8.0")]))
    write_credits(DATA, "Demo Level Viewer")


def main():
    if_needed = "--if-needed" in sys.argv[1:]
    digest = script_hash()
    if if_needed and os.path.exists(STAMP):
        with open(STAMP) as f:
            if f.read().strip() == digest:
                return 0
    for tool in ("convert", "sox", "cwebp", "lame"):
        if not shutil.which(tool):
            sys.exit("make_demo_data: %s is missing (see tools/packages.txt)" % tool)
    print("Making the demo data set under Data/ ...", flush=True)
    for old in ["H01", "H02", "H03", "H04", "HUD", "HUDShort"]:
        shutil.rmtree(os.path.join(DATA, old), ignore_errors=True)
    # Earlier data sets put a menu track beside the level viewer, which plays
    # none.
    if os.path.exists(os.path.join(ROOT, "ZUMR", "Assets", "Menu.mp3")):
        os.remove(os.path.join(ROOT, "ZUMR", "Assets", "Menu.mp3"))
    jobs = Jobs()
    make_levels(jobs)
    make_sounds(jobs)
    make_textures(jobs)
    make_menu(jobs)
    make_picture_menus(jobs)
    make_loading(jobs)
    make_m3(jobs)
    make_products(jobs)
    make_music(jobs)
    make_story(jobs)
    make_map(jobs)
    jobs.run()
    convert_special(jobs)
    make_config()
    make_credits()
    make_fonts()
    write_words()
    with open(STAMP, "w") as f:
        f.write(digest + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
