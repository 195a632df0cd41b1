#!/usr/bin/env python3
"""Checks the demo data set each product starts from (Data/ with the
product's folder tests/products/<code>/ over it; the level viewer from Data/
alone):

- texts: every text key the program looks up, and every item name of the
  product's levels, has an entry in each language its manifest offers;
  the credits and the story dialogs exist in each of them;
- its own name: the credits name the product, not the level viewer; a
  product with a title screen has its own title picture, without words
  where the screen writes the product's name;
- the 4:3 safe frame: every object of the HUD, the picture menus, the
  story screen, the tutorial, the map and the match-3 round's skip button
  lies within the centre 4:3 of the scene at each resolution folder the
  product can pick (objects as wide as the scene, backgrounds and bars,
  are cut at the sides by design);
- the pause panel: no button covers the word on the panel's picture;
- side buttons: an object of the picture menus that the game moves inward
  on screens narrower than 16:9 (its table read from Game/MenuScreens.cpp)
  lies in the strip at its side that a 4:3 screen cuts off, so that the move
  brings it just inside the screen;
- words in pictures: the maker's manifest (Data/.demo-words.json) lists
  every text drawn into a picture; each one, drawn again alone with
  ImageMagick as the maker drew it, lies inside its picture with a margin,
  and reads the same in every language of every product that shows the
  picture (the game loads no picture per language). Which words those are
  is decided here, not by the maker's tags: digits, signs and single
  letters, a few names, a few words known to be the same in English and
  German, and a text that is one and the same in each of the product's
  Texts*.ini;
- German texts address the player in one form, "du".

Usage: demo_data_check.py <source folder>. Prints one line per failed check
and exits with 1 when any failed.
"""
import concurrent.futures
import filecmp
import json
import os
import re
import subprocess
import sys

SRC = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
DATA = os.path.join(SRC, "Data")
PRODUCTS = os.path.join(SRC, "tests", "products")
BASE_NAME = "Demo Level Viewer"
# The launcher shows no title, story or credits of its own.
LAUNCHERS = ("Lobbin", "LOBB")

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


class Product:
    """A product's data set: its own folder over the shared Data/."""

    def __init__(self, code, folder):
        self.code = code
        self.folder = folder
        with open(os.path.join(folder, "ZUMR.mta.txt"), encoding="utf-8") as f:
            lines = [ln.strip() for ln in f.read().splitlines()]
        self.meta = {ln.split(" ", 1)[0]: ln.split(" ", 1)[1] if " " in ln else "" for ln in lines if ln}
        # AppId <maker> <code> <mail> <title>
        self.title = self.meta.get("AppId", "").split(" ", 3)[-1]
        langs = self.meta.get("Languages", "en").split()
        self.languages = langs[0::2]
        self.resolutions = ["%04d" % int(r) for r in self.meta.get("Resolutions", "").split()]

    def path(self, rel):
        """The file the product reads at rel (below Data/): its own or the
        shared one; None when neither exists."""
        own = os.path.join(self.folder, "Data", rel) if self.folder != SRC else None
        if own and os.path.exists(own):
            return own
        shared = os.path.join(DATA, rel)
        return shared if os.path.exists(shared) else None

    def list(self, rel):
        names = set()
        for base in ([os.path.join(self.folder, "Data")] if self.folder != SRC else []) + [DATA]:
            d = os.path.join(base, rel)
            if os.path.isdir(d):
                names.update(os.listdir(d))
        return sorted(names)


def read_text(path):
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252")


def ini_section(path, section):
    """The keys and values of one section of an INI file."""
    values, current = {}, None
    for ln in read_text(path).splitlines():
        ln = ln.strip()
        if ln.startswith("[") and ln.endswith("]"):
            current = ln[1:-1]
        elif current == section and "=" in ln and not ln.startswith(";"):
            k, v = ln.split("=", 1)
            values[k.strip()] = v.strip()
    return values


def level_objects(path):
    """(key, [left, top, right, bottom], file field) of a level file."""
    out = []
    for ln in read_text(path).splitlines():
        if "=" not in ln or ln.startswith("NumFiles") or ln.startswith("["):
            continue
        key, rest = ln.split("=", 1)
        parts = [p.strip() for p in rest.split(",")]
        if len(parts) < 12:
            continue
        out.append((key.strip(), [int(p) for p in parts[:4]], parts[-1]))
    return out


# ---- The text keys the program looks up ----

def call_arguments(text, start):
    """The text between the parenthesis before start and its match."""
    depth, i = 1, start
    while i < len(text) and depth:
        c = text[i]
        if c == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                i += 2 if text[i] == "\\" else 1
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        i += 1
    return text[start:i - 1]


def source_text_keys():
    """The literal keys of the program's text look-ups: the first string of
    every GetText, AskYesNo and FormatText* call, the message box's titles
    and button labels and the main menu's mode labels."""
    keys = set()
    calls = re.compile(r'\b(?:GetText|AskYesNo|FormatText\w*)\s*\(')
    for top in ("Common", "Game", "Platform", "Main"):
        for root, _, files in os.walk(os.path.join(SRC, top)):
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                text = read_text(os.path.join(root, name))
                for m in calls.finditer(text):
                    args = call_arguments(text, m.end())
                    if args.lstrip().startswith("const"):
                        continue  # a declaration
                    keys.update(k for k in re.findall(r'"((?:[^"\\]|\\.)*)"', args) if k)
                # Keys kept in tables before they are looked up.
                for table in re.finditer(r'(?:titles|kMainMenuModes)\s*\[\d*\]\s*=\s*\{([^}]*)\}', text):
                    keys.update(re.findall(r'"([^"]*)"', table.group(1)))
                if name == "MessageBox.cpp":
                    for m in re.finditer(r'\b(?:first|second)\s*=\s*([^;]*);', text):
                        keys.update(re.findall(r'"([^"]*)"', m.group(1)))
    return keys


def data_text_keys(p):
    """The text keys of the product's data: the GUI dialogs' captions and
    the tutorial pages' titles and bodies."""
    keys = set()
    for folder in ("GUI", "MenuMain", "DlgProfile"):
        for name in p.list(folder):
            if name.endswith(".ini"):
                for ln in read_text(p.path(folder + "/" + name)).splitlines():
                    fields = ln.split("=", 1)[-1].split()
                    if ln.startswith(("Button=", "Label=", "Text=", "Bkgd=")) and len(fields) > 9 and \
                            fields[9] != "-":
                        keys.add(fields[9])
    for res in p.resolutions:
        howto = p.path("HowTo/%s/Level.ini" % res)
        if howto:
            # The last page in the file is the first one shown.
            pages = [o for o in level_objects(howto) if "_picture" in o[2]][::-1]
            for n, o in enumerate(pages, 1):
                keys.add("IDS_HOWTO%d" % n)
                if "_picture_body" in o[2]:
                    keys.add("IDS_HOWTO%dBODY" % n)
    return keys


NOT_ITEMS = ("lighting", "bkgd", "dummy", "darken", "darker", "1plane", "2plane", "3plane")


def item_names(p):
    """The names the game shows for the items of the product's levels."""
    names = {}
    for level in p.list(""):
        if not re.fullmatch(r"H\d+", level):
            continue
        for res in p.resolutions:
            path = p.path("%s/%s/Level.ini" % (level, res))
            if not path:
                continue
            for _, _, field in level_objects(path)[1:]:
                name = field.split("_", 2)[-1].replace("_", " ").lower()
                if not any(w in name for w in NOT_ITEMS):
                    names.setdefault(name, "%s/%s" % (level, res))
    return names


def check_texts(p, code_keys):
    keys = code_keys | data_text_keys(p)
    names = item_names(p)
    if not names:
        fail("%s: no items found in its levels" % p.code)
    for lang in p.languages:
        texts = p.path("Res/Cfg/Texts%s.ini" % lang)
        table = ini_section(texts, lang) if texts else {}
        missing = sorted(k for k in keys if not table.get(k))
        if missing:
            fail("%s, %s: no text for %s" % (p.code, lang, ", ".join('"%s"' % k for k in missing)))
        names_file = p.path("Res/Cfg/Names%s.ini" % lang)
        table = ini_section(names_file, lang) if names_file else {}
        missing = sorted("%s (%s)" % (n, where) for n, where in names.items() if not table.get(n))
        if missing:
            fail("%s, %s: no item name for %s" % (p.code, lang, ", ".join(missing)))
        # The credits: the language's own file, else the shared one.
        credits = p.path("Res/Cfg/Credits%s.txt" % lang) or p.path("Res/Cfg/Credits.txt")
        if p.code not in LAUNCHERS:
            if not credits:
                fail("%s, %s: no credits" % (p.code, lang))
            elif p.code != "ZUMR":
                first = read_text(credits).splitlines()[0].strip()
                if first != p.title:
                    fail("%s, %s: the credits begin with \"%s\", not the product's name \"%s\" (%s)"
                         % (p.code, lang, first, p.title, os.path.relpath(credits, SRC)))
                if BASE_NAME in read_text(credits):
                    fail("%s, %s: the credits name the level viewer (%s)" % (p.code, lang,
                                                                           os.path.relpath(credits, SRC)))
        if p.code not in LAUNCHERS + ("ZUMR", "WYLT") and not p.path("Res/Cfg/Scenes%s.ini" % lang):
            fail("%s, %s: no story dialogs" % (p.code, lang))


# ---- Pictures ----

def magick(*args):
    r = subprocess.run(["convert"] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        fail("convert %s: %s" % (" ".join(args), r.stderr.strip()))
        return ""
    return r.stdout.strip()


# The products with a title screen: the screen writes the product's name
# over its title picture.
TITLE_SCREENS = ("WYLT",)


def word_pixels(picture):
    """Sharp edges inside a picture (its 2-pixel frame left out): the demo
    pictures are smooth plasma, words on them give hundreds."""
    w, h = (int(v) for v in magick(picture, "-format", "%w %h", "info:").split())
    return int(magick(picture, "-crop", "%dx%d+4+4" % (w - 8, h - 8), "+repage", "-colorspace", "gray",
                      "-edge", "1", "-threshold", "30%", "-format", "%[fx:round(mean*w*h)]", "info:") or 0)


def check_title(p):
    """A product with a title screen has a title picture of its own, and no
    words on it to collide with the name the screen writes."""
    if p.code not in TITLE_SCREENS:
        return
    own, base = p.path("Splash/Title.jpg"), os.path.join(DATA, "Splash", "Title.jpg")
    if not own or not os.path.exists(base):
        fail("%s: no title picture" % p.code)
        return
    if filecmp.cmp(own, base, shallow=False):
        fail("%s: the title picture is the level viewer's" % p.code)
    words = word_pixels(own)
    if words > 20:
        fail("%s: the title picture carries words (%d sharp pixels) under the name the screen writes (%s)"
             % (p.code, words, os.path.relpath(own, SRC)))


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def check_pause_panel(p, res):
    path = p.path("MenuPause/%s/Level.ini" % res)
    if not path:
        return
    objs = level_objects(path)
    panel = [o for o in objs if "_panel" in o[2]]
    buttons = [o for o in objs if re.search(r"_(resume|end)\d", o[2])]
    if not panel or not buttons:
        fail("%s: MenuPause/%s has no panel or no buttons" % (p.code, res))
        return
    key, rc, _ = panel[0]
    picture = p.path("MenuPause/%s/%s.png" % (res, key))
    if not picture:
        fail("%s: MenuPause/%s/%s.png is missing" % (p.code, res, key))
        return
    # The word: the light pixels on the dark panel.
    w, h = (int(v) for v in magick(picture, "-format", "%w %h", "info:").split())
    box = magick(picture, "-alpha", "off", "-threshold", "90%", "-format", "%@", "info:")
    m = re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", box)
    if not m or (int(m.group(1)), int(m.group(2))) == (w, h):
        fail("%s: MenuPause/%s: no word found on the panel (%s)" % (p.code, res, box))
        return
    bw, bh, bx, by = (int(v) for v in m.groups())
    sx, sy = (rc[2] - rc[0]) / w, (rc[3] - rc[1]) / h
    word = [rc[0] + bx * sx, rc[1] + by * sy, rc[0] + (bx + bw) * sx, rc[1] + (by + bh) * sy]
    for bkey, brc, _ in buttons:
        if overlaps(word, brc):
            fail("%s: MenuPause/%s: %s %s covers the word %s" % (p.code, res, bkey, brc, [round(v) for v in word]))


# ---- The 4:3 safe frame ----

SCREENS = ["HUD", "HUDShort", "MenuMain", "MenuPause", "HowTo", "Scenes", "Map"]


def safe_frame(width, height):
    """The centre 4:3 of the scene, as the program computes it."""
    w = int(height * 4.0 / 3.0)
    left = (width - w) // 2
    return left, left + w


def check_safe_frame(p, res, side_table):
    bkgd = p.path("H01/%s/Level.ini" % res) or p.path("HUD/%s/Level.ini" % res)
    if not bkgd:
        fail("%s: no level or HUD at %s" % (p.code, res))
        return
    # The scene's size: the first level's background.
    width, height = level_objects(bkgd)[0][1][2:]
    left, right = safe_frame(width, height)
    checked = 0
    for screen in SCREENS:
        path = p.path("%s/%s/Level.ini" % (screen, res))
        if not path:
            continue
        for key, rc, field in level_objects(path):
            checked += 1
            if rc[0] <= 0 and rc[2] >= width:
                continue  # as wide as the scene: a background or a bar
            if screen in MENU_SCREENS and object_side(field, *side_table):
                continue  # a side button, moved in on narrow screens (check_side_buttons)
            if rc[0] < left or rc[2] > right:
                fail("%s: %s/%s: %s %s lies outside the 4:3 safe frame x %d..%d"
                     % (p.code, screen, res, key, rc, left, right))
    m3 = p.path("M3/%s/Level.ini" % res)
    if m3:
        skip = ini_section(m3, "Level").get("Skip", "")
        vals = skip.split(",")
        try:
            x, y, w, h = (int(v) for v in vals[:4])
        except ValueError:
            fail("%s: M3/%s: no skip button (%s)" % (p.code, res, skip))
        else:
            checked += 1
            if x < left or x + w > right:
                fail("%s: M3/%s: the skip button %s lies outside the 4:3 safe frame x %d..%d"
                     % (p.code, res, [x, y, x + w, y + h], left, right))
    if not checked:
        fail("%s: no screens found at %s" % (p.code, res))


# ---- Side buttons ----

# The screens the picture menus load (their objects get the buttons' set-up).
MENU_SCREENS = ("MenuMain", "MenuPause", "HowTo")


def menu_side_table():
    """From Game/MenuScreens.cpp: the key table (file name part, key) in its
    order, and the keys whose set-up asks for the move to the left or right
    ({key: "left" or "right"})."""
    text = read_text(os.path.join(SRC, "Game", "MenuScreens.cpp"))
    table = re.search(r"kMenuKeys\[\]\s*=\s*\{(.*?)\};", text, re.S)
    keys = re.findall(r'\{\s*"([^"]+)"\s*,\s*"([^"]+)"\s*\}', table.group(1)) if table else []
    setup = re.search(r"\bvoid SetUp\(.*?\n\}", text, re.S)
    sides = {}
    # Each branch on the object's key runs to the next one.
    for branch in re.split(r'(?:\belse\s+)?\bif\s*\(\s*Is\(', setup.group(0) if setup else "")[1:]:
        labels = re.findall(r'^o,\s*"(\w+)"\)|Is\(o,\s*"(\w+)"\)', branch, re.M)
        labels = [a or b for a, b in labels]
        for bit, side in (("MENU_ADJUST_LEFT", "left"), ("MENU_ADJUST_RIGHT", "right")):
            if re.search(r"\b%s\b" % bit, branch):
                sides.update((label, side) for label in labels)
    if not keys or "left" not in sides.values() or "right" not in sides.values():
        fail("Game/MenuScreens.cpp: the menu keys or their side moves were not found (%d keys, %s)"
             % (len(keys), sides))
    return keys, sides


def object_side(field, keys, sides):
    """The side the game moves a menu object to ("left", "right") or None."""
    side = None
    for find, label in keys:
        if find in field:
            side = sides.get(label)
            break
    if "adjl" in field:
        side = "left"
    if "adjr" in field:
        side = "right"
    return side


def check_side_buttons(p, res, table):
    """On a screen narrower than 16:9 the game moves a side button inward by
    half the width the screen lacks, up to the whole strip a 4:3 screen cuts
    off: such a button lies in that strip, and at 4:3 it stands just inside
    the screen, as far from its edge as on a 16:9 screen."""
    keys, sides = table
    bkgd = p.path("H01/%s/Level.ini" % res) or p.path("HUD/%s/Level.ini" % res)
    if not bkgd:
        return
    width, height = level_objects(bkgd)[0][1][2:]
    left, right = safe_frame(width, height)
    for screen in MENU_SCREENS:
        path = p.path("%s/%s/Level.ini" % (screen, res))
        if not path:
            continue
        for key, rc, field in level_objects(path):
            side = object_side(field, keys, sides)
            if side == "left" and not (0 <= rc[0] and rc[2] <= left):
                fail("%s: %s/%s: %s %s is moved as a left side button but does not lie in the left strip "
                     "x 0..%d that a 4:3 screen cuts off" % (p.code, screen, res, key, rc, left))
            elif side == "right" and not (right <= rc[0] and rc[2] <= width):
                fail("%s: %s/%s: %s %s is moved as a right side button but does not lie in the right strip "
                     "x %d..%d that a 4:3 screen cuts off" % (p.code, screen, res, key, rc, right, width))


# ---- Words in pictures ----

WORDS_FILE = os.path.join(DATA, ".demo-words.json")


def picture_size(path):
    r = subprocess.run(["identify", "-format", "%w %h", path + "[0]"], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True)
    try:
        w, h = r.stdout.split()
        return int(w), int(h)
    except ValueError:
        return None


def ink_box(word):
    """The box [left, top, right, bottom] of the text's ink in its picture's
    coordinates, wherever it lies: the text drawn alone as the maker drew it,
    on a canvas as large as the picture with room around it."""
    w, h = word["size"]
    pad = 2 * int(word["pointsize"]) + 8
    ox, oy = word["offset"]
    gravity = word["gravity"].lower()
    # The offset counts from the edge the gravity names; that edge moved out
    # by the room around the canvas.
    if any(g in gravity for g in ("east", "west")):
        ox += pad
    if any(g in gravity for g in ("north", "south")):
        oy += pad
    r = subprocess.run(["convert", "-size", "%dx%d" % (w + 2 * pad, h + 2 * pad), "xc:black",
                        "-font", word["font"], "-pointsize", str(word["pointsize"]), "-fill", "white",
                        "-gravity", word["gravity"], "-annotate", "%+d%+d" % (ox, oy), word["text"],
                        "-format", "%@", "info:"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    m = re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", r.stdout.strip())
    if r.returncode != 0 or not m:
        return None
    bw, bh, bx, by = (int(v) for v in m.groups())
    return [bx - pad, by - pad, bx - pad + bw, by - pad + bh]


def word_margin(w, h):
    """The space a text's ink keeps from its picture's edges: a fortieth of
    the picture's smaller side, at least a pixel."""
    return max(1, min(w, h) // 40)


def check_words(products):
    if not os.path.exists(WORDS_FILE):
        fail("%s is missing: the maker lists the words it draws into pictures there"
             % os.path.relpath(WORDS_FILE, SRC))
        return
    with open(WORDS_FILE, encoding="utf-8") as f:
        words = json.load(f)
    if not words:
        fail("%s lists no words" % os.path.relpath(WORDS_FILE, SRC))
    sizes = {}
    for word in words:
        picture = os.path.join(SRC, word["picture"])
        if picture not in sizes:
            sizes[picture] = picture_size(picture) if os.path.exists(picture) else None
        if sizes[picture] is None:
            fail("%s (\"%s\"): no such picture" % (word["picture"], word["text"]))
        elif list(sizes[picture]) != list(word["size"]):
            fail("%s (\"%s\"): the picture is %dx%d, the manifest says %dx%d"
                 % ((word["picture"], word["text"]) + tuple(sizes[picture]) + tuple(word["size"])))
    # Each text drawn again alone, the same drawings once.
    drawings = {json.dumps({k: v for k, v in w.items() if k not in ("picture", "languages")}, sort_keys=True)
                for w in words}
    with concurrent.futures.ThreadPoolExecutor(max(1, os.cpu_count() or 1)) as pool:
        boxes = dict(zip(drawings, pool.map(lambda d: ink_box(json.loads(d)), drawings)))
    for word in words:
        w, h = word["size"]
        box = boxes[json.dumps({k: v for k, v in word.items() if k not in ("picture", "languages")},
                               sort_keys=True)]
        m = word_margin(w, h)
        if box is None:
            fail("%s: \"%s\" could not be drawn again" % (word["picture"], word["text"]))
        elif box[0] < m or box[1] < m or box[2] > w - m or box[3] > h - m:
            fail("%s: \"%s\" is cut or touches the edge: its ink %s is not inside %s (%d pixels in from "
                 "the %dx%d picture's edges)" % (word["picture"], word["text"], box, [m, m, w - m, h - m], m, w, h))
    # The languages: a picture a product shows carries only words that read
    # the same in each language the product offers. The maker's own tags are
    # not asked: they would excuse whatever they were written for.
    by_file = {}
    for word in words:
        by_file.setdefault(os.path.normpath(os.path.join(SRC, word["picture"])), []).append(word)
    for p in products:
        shared = shared_texts(p)
        for path, file_words in sorted(by_file.items()):
            rel = data_relative(path)
            if rel is None or os.path.normpath(p.path(rel) or "") != path:
                continue
            for word in file_words:
                missing = [lang for lang in p.languages if lang not in word_languages(word["text"], shared, p)]
                if missing:
                    fail("%s, %s: %s shows \"%s\", which does not read the same in %s (neither a sign, a name, "
                         "a word known to be the same in %s, nor one text in each of the product's Texts*.ini), "
                         "where the game loads no picture per language"
                         % (p.code, ", ".join(missing), os.path.relpath(path, SRC), word["text"],
                            " and ".join(p.languages), ", ".join(sorted(SAME_WORDS))))


# Words a picture may carry whatever the language: names (people, the
# product's code) and signs made of letters (the pause
# button's bars). Digits, other signs and single letters need no list.
NAMES = {"anna", "bruno", "zumr", "ii"}
# Words that are the same in the languages named: the shortest list that
# lets the demo pictures say what they say.
SAME_WORDS = {"demo": ("en", "de"), "bonus": ("en", "de"), "pause": ("en", "de")}


def shared_texts(p):
    """The texts (lower case) that are one and the same in each of the
    product's languages: a key whose value is equal in every Texts*.ini the
    product offers."""
    tables = []
    for lang in p.languages:
        texts = p.path("Res/Cfg/Texts%s.ini" % lang)
        tables.append(ini_section(texts, lang) if texts else {})
    if not tables:
        return set()
    return {v.lower() for k, v in tables[0].items()
            if v and all(t.get(k, "").lower() == v.lower() for t in tables[1:])}


def word_languages(text, shared, p):
    """The languages of the product in which the drawn text reads the same:
    all of them for a text of each of its Texts*.ini, else those every word
    of the text is known in (a word without two letters in a row, a name:
    every language)."""
    if text.strip().lower() in shared:
        return set(p.languages)
    langs = set(p.languages)
    for token in text.split():
        if not re.search(r"[^\W\d_]{2}", token) or token.lower() in NAMES:
            continue
        langs &= set(SAME_WORDS.get(token.lower(), ()))
    return langs


def data_relative(path):
    """The path below a Data/ folder (the shared one or a product's)."""
    parts = os.path.relpath(path, SRC).split(os.sep)
    if parts[0] == "Data":
        return "/".join(parts[1:])
    if parts[:2] == ["tests", "products"] and len(parts) > 4 and parts[3] == "Data":
        return "/".join(parts[4:])
    return None


# ---- The form of address ----

# German: the player is "du" throughout; the polite "Sie" forms (not at a
# sentence's start, where "Sie" may be "she" or "they") do not mix in.
FORMAL = re.compile(r"(?<![.!?|:]\s)(?<!^)\b(Sie|Ihnen|Ihr|Ihre|Ihren|Ihrem|Ihrer|Ihres)\b")
FAMILIAR = re.compile(r"\b(du|dich|dir|dein|deine|deinen|deinem|deiner|deines)\b", re.I)


def check_address(p):
    if "de" not in p.languages:
        return
    formal, familiar = [], 0
    for rel in ("Res/Cfg/Textsde.ini", "Res/Cfg/Scenesde.ini", "Res/Cfg/Creditsde.txt"):
        path = p.path(rel)
        if not path:
            continue
        for ln in read_text(path).splitlines():
            value = ln.split("=", 1)[1] if rel.endswith(".ini") and "=" in ln else ln
            for part in value.split("|"):
                part = part.strip()
                familiar += len(FAMILIAR.findall(part))
                if FORMAL.search(part):
                    formal.append("%s: \"%s\"" % (rel, part))
    if formal and familiar:
        fail("%s, de: the texts say \"du\" to the player, and yet %s" % (p.code, "; ".join(formal)))


def main():
    products = [Product("ZUMR", SRC)]
    for code in sorted(os.listdir(PRODUCTS)) if os.path.isdir(PRODUCTS) else []:
        products.append(Product(code, os.path.join(PRODUCTS, code)))
    if len(products) < 5 or not os.path.exists(os.path.join(DATA, "H01")):
        fail("the demo data set is incomplete: run python3 tools/make_demo_data.py")
    code_keys = source_text_keys()
    # The look-ups must be found at all: a scan that finds none checks nothing.
    for key in ("Yes", "No", "Question", "Skip", "Go!", "Well done!", "You failed!", "IDS_LABEL_WORDS"):
        if key not in code_keys:
            fail("the scan of the program's text look-ups misses \"%s\"" % key)
    side_table = menu_side_table()
    for p in products:
        check_texts(p, code_keys)
        check_title(p)
        check_address(p)
        for res in p.resolutions:
            check_pause_panel(p, res)
            check_safe_frame(p, res, side_table)
            check_side_buttons(p, res, side_table)
    check_words(products)
    print("%d products checked, %d failures" % (len(products), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
