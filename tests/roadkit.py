#!/usr/bin/env python3
"""Helpers of the whole-game script test, from Python's standard library:

  roadkit.py clicks <Level.ini> <HUD Level.ini> <game log>
      the click positions that find every item the log names, one "x y" a
      line, in an order in which each click hits its own item
  roadkit.py score <clicks> <score per item> <combo hits> <combo seconds> <times file>
      the points the rules give for hits at the times listed (seconds, one a
      line)
  roadkit.py tones <capture.wav> <Hz> <first byte> <end byte>
      the number of separate bursts of a tone in a 16-bit PCM WAV between the
      byte offsets (a band around the tone kept by sox, its level in 5 ms
      windows)
  roadkit.py loudness <capture.wav> <first byte> <end byte>
      the RMS level (16-bit units) of a 16-bit PCM WAV between the byte
      offsets, as sox measures it
  roadkit.py hum <capture.wav> <Hz> <first byte> <end byte>
      the share (0..1) of 5 ms windows between the byte offsets in which a
      narrow band around the tone (kept by sox) is louder than noise: near 1
      for a looped tone, near 0 without it
  roadkit.py silence <capture.wav> <first byte> <end byte>
      the longest run of silence (samples within 32 of zero, in 16-bit
      units), in milliseconds, in the first channel of a 16-bit PCM WAV
      between the byte offsets, counted between the first and the last sound
      there (silence before and after it is not counted); -1 without sound
  roadkit.py seams <capture.wav> <first byte> <end byte> <game log> <track> <ends>
      judges the ends of a looping music track between the byte offsets of
      the program's wave capture, placed by the log's "Music <track>: end
      heard at <ms> of the mix" lines (the capture holds the mix from its
      start). A hole is a run of silence (as for silence) longer than 3 ms
      inside the sound there. Prints "pass", "fail" or "again" and why:
      fail for a hole at an end, for one elsewhere that the log does not
      explain, or for fewer ends heard than asked for; again (measure
      another stretch) when a "sound queue ran dry" line of the track covers
      a hole, which then says nothing about the loop
  roadkit.py bands <capture.wav> <first byte> <end byte> <Hz> [<Hz>...]
      the RMS levels (16-bit units), joined by "/", of a narrow band around
      each tone (40 Hz either side, steep edges) in the first channel of a
      16-bit PCM WAV between the byte offsets: music tracks' steady drones,
      told apart from other tones nearby; the slice is read once and the
      bands filtered side by side
  roadkit.py profile <file> <passphrase or ->
      the profile as "section/key=value" lines: deciphered with openssl
      (AES-128-CBC, key MD5 of the passphrase, IV MD5 of that), or read as
      plain text for "-"
"""
import array
import configparser
import hashlib
import math
import operator
import re
import struct
import subprocess
import sys


def level_objects(path):
    """key -> (index, rect, file field) of a Level.ini, in file order."""
    objs = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"\s*([^=\s]+)\s*=\s*(.*)$", line.strip())
            if not m or m.group(1) in ("NumFiles",) or line.startswith("["):
                continue
            fields = [x.strip() for x in m.group(2).split(",")]
            if len(fields) < 12:
                continue
            rc = [int(float(v)) for v in fields[:4]]
            objs.append((m.group(1), rc, fields[11]))
    return objs


def hud_top(path):
    """The top of the HUD: the smallest top of its objects."""
    tops = [o[1][1] for o in level_objects(path) if "dummy" not in o[2] and "text" not in o[2]
            and "torch" not in o[2] and "zoom" not in o[2]]
    return min(tops) if tops else 1 << 30


def clicks(level, hud, log):
    objs = level_objects(level)
    by_file = {o[2]: i for i, o in enumerate(objs)}
    items = []
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.search(r"Level item (\d+): (\S+)", line)
            if m and m.group(2) in by_file:
                items.append(by_file[m.group(2)])
    top = hud_top(hud)
    left = set(items)

    def point(i):
        l, t, r, b = objs[i][1]
        b = min(b, top - 1)
        return (l + r) // 2, (t + b) // 2

    def first_hit(x, y):
        # The rules test the objects from the last one down to object 1.
        for j in sorted(left, reverse=True):
            l, t, r, b = objs[j][1]
            if l <= x <= r and t <= y <= b:
                return j
        return None

    out = []
    while left:
        for i in sorted(left, reverse=True):
            x, y = point(i)
            if first_hit(x, y) == i:
                out.append((x, y))
                left.discard(i)
                break
        else:
            sys.exit("roadkit: no click finds item(s) %s" % sorted(left))
    for x, y in out:
        print(x, y)


def score(n, per_item, combo_hits, combo_secs, times_file):
    with open(times_file) as f:
        times = [float(x) for x in f.read().split()][:n]
    combo, last, total = 0, 0.0, 0
    for t in times:
        if combo == 0:
            combo = 1
        elif t - last <= combo_secs:
            combo += 1
        else:
            combo = 0
        last = t
        p = per_item * (combo - combo_hits + 2) if combo >= combo_hits else per_item
        total += p
    print(total)


def pcm_slice(path, first, last):
    """(rate, channels, frames) of a 16-bit PCM WAV between byte offsets.

    Only the header and the slice are read: a capture still being written
    grows by megabytes a minute, and its chunk sizes are not final yet."""
    with open(path, "rb") as f:
        head = f.read(4096)
        if head[:4] != b"RIFF" or head[8:12] != b"WAVE":
            sys.exit("roadkit: %s is no WAV file" % path)
        pos, fmt, pcm = 12, None, None
        while pos + 8 <= len(head):
            cid, size = head[pos:pos + 4], struct.unpack("<I", head[pos + 4:pos + 8])[0]
            if cid == b"fmt ":
                if size < 16 or pos + 24 > len(head):
                    break
                fmt = struct.unpack("<HHIIHH", head[pos + 8:pos + 24])
            elif cid == b"data":
                pcm = pos + 8
                break
            pos += 8 + size + (size & 1)
        if not fmt or pcm is None or fmt[5] != 16 or not 1 <= fmt[1] <= 8 or not 1000 <= fmt[2] <= 384000:
            sys.exit("roadkit: %s holds no 16-bit PCM" % path)
        channels, rate = fmt[1], fmt[2]
        frame = 2 * channels
        start = max(pcm, first)
        start -= (start - pcm) % frame
        f.seek(start)
        body = f.read(last - start) if last > start else f.read()
    body = body[:len(body) - len(body) % frame]
    return rate, channels, body


def loudness(path, first, last):
    rate, channels, body = pcm_slice(path, first, last)
    if not body:
        print(0)
        return
    stat = subprocess.run(["sox", "-t", "s16", "-r", str(rate), "-c", str(channels), "-", "-n", "stat"],
                          input=body, capture_output=True, check=True).stderr.decode()
    m = re.search(r"RMS\s+amplitude:\s+([0-9.eE+-]+)", stat)
    print(int(float(m.group(1)) * 32768) if m else 0)


def tones(path, hz, first, last):
    rate, channels, body = pcm_slice(path, first, last)
    # sox keeps a band of 400 Hz around the tone from the first channel.
    band = subprocess.run(["sox", "-t", "s16", "-r", str(rate), "-c", str(channels), "-", "-t", "s16", "-c", "1",
                           "-", "remix", "1", "sinc", "%d-%d" % (hz - 200, hz + 200)],
                          input=body, capture_output=True, check=True).stdout
    samples = array.array("h")
    samples.frombytes(band[:len(band) - len(band) % 2])
    if sys.byteorder != "little":
        samples.byteswap()
    win = max(1, rate // 200)  # 5 ms windows
    levels = []
    for w in range(0, len(samples) - win + 1, win):
        chunk = samples[w:w + win]
        levels.append(math.sqrt(sum(map(operator.mul, chunk, chunk)) / win))
    # A burst: windows above a quarter of the loudest one (and above noise),
    # bursts closer than 40 ms counted as one.
    peak = max(levels) if levels else 0.0
    threshold = max(0.25 * peak, 200.0)
    bursts, quiet = 0, 1 << 30
    for level in levels:
        if level > threshold:
            if quiet >= 8:
                bursts += 1
            quiet = 0
        else:
            quiet += 1
    print(bursts)


def band_levels(path, hz, first, last, width):
    """(rate, RMS levels of 5 ms windows) of a band around the tone."""
    rate, channels, body = pcm_slice(path, first, last)
    band = subprocess.run(["sox", "-t", "s16", "-r", str(rate), "-c", str(channels), "-", "-t", "s16", "-c", "1",
                           "-", "remix", "1", "sinc", "%d-%d" % (hz - width, hz + width)],
                          input=body, capture_output=True, check=True).stdout
    samples = array.array("h")
    samples.frombytes(band[:len(band) - len(band) % 2])
    if sys.byteorder != "little":
        samples.byteswap()
    win = max(1, rate // 200)
    levels = []
    for w in range(0, len(samples) - win + 1, win):
        chunk = samples[w:w + win]
        levels.append(math.sqrt(sum(map(operator.mul, chunk, chunk)) / win))
    return rate, levels


def hum(path, hz, first, last):
    _, levels = band_levels(path, hz, first, last, 40)
    print("%.3f" % (sum(1 for v in levels if v > 200.0) / len(levels) if levels else 0.0))


def band_filters(rate, channels, body, tones):
    """The RMS levels (16-bit units) of a narrow band around each tone, the
    filters run side by side on the one slice."""
    if not body:
        return [0] * len(tones)
    # A 20 Hz transition band: sox's default one lets tones 60 Hz away into
    # a band this narrow and takes half the tone itself out of it.
    runs = [subprocess.Popen(["sox", "-t", "s16", "-r", str(rate), "-c", str(channels), "-", "-n", "remix", "1",
                              "sinc", "-t", "20", "%d-%d" % (hz - 40, hz + 40), "stat"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            for hz in tones]
    levels = []
    for run in runs:
        _, err = run.communicate(body)
        if run.returncode != 0:
            sys.exit("roadkit: sox failed on the band filter")
        m = re.search(r"RMS\s+amplitude:\s+([0-9.eE+-]+)", err.decode())
        levels.append(int(float(m.group(1)) * 32768) if m else 0)
    return levels


def bands(path, first, last, tones):
    print("/".join(str(v) for v in band_filters(*pcm_slice(path, first, last), tones)))


def silence(path, first, last):
    rate, channels, body = pcm_slice(path, first, last)
    samples = array.array("h")
    samples.frombytes(body)
    if sys.byteorder != "little":
        samples.byteswap()
    quiet = [abs(v) <= 32 for v in samples[::channels]]
    loud = [i for i, q in enumerate(quiet) if not q]
    if not loud:
        print(-1)
        return
    longest = run = 0
    for q in quiet[loud[0]:loud[-1] + 1]:
        run = run + 1 if q else 0
        longest = max(longest, run)
    print("%.1f" % (1000.0 * longest / rate))


def pcm_offset(path):
    """The byte offset of a WAV file's samples."""
    with open(path, "rb") as f:
        head = f.read(4096)
    pos = 12
    while pos + 8 <= len(head):
        cid, size = head[pos:pos + 4], struct.unpack("<I", head[pos + 4:pos + 8])[0]
        if cid == b"data":
            return pos + 8
        pos += 8 + size + (size & 1)
    sys.exit("roadkit: %s has no data chunk in its first 4 KiB" % path)


def holes(path, first, last, min_ms):
    """The runs of silence longer than min_ms between the byte offsets, inside
    the sound there, as (start, end) in milliseconds of the capture."""
    rate, channels, body = pcm_slice(path, first, last)
    pcm = pcm_offset(path)
    frame = 2 * channels
    t0 = 1000.0 * ((max(first, pcm) - pcm) // frame) / rate
    samples = array.array("h")
    samples.frombytes(body)
    if sys.byteorder != "little":
        samples.byteswap()
    mono = samples[::channels]
    loud = [i for i, v in enumerate(mono) if abs(v) > 32]
    runs = []
    for a, b in zip(loud, loud[1:]):
        if 1000.0 * (b - a - 1) / rate > min_ms:
            runs.append((t0 + 1000.0 * (a + 1) / rate, t0 + 1000.0 * b / rate))
    span = (t0 + 1000.0 * loud[0] / rate, t0 + 1000.0 * loud[-1] / rate) if loud else None
    return runs, span


MIX_NUM = r"(-?[0-9.]+)"


def seams(path, first, last, log, track, want):
    # Mix times are read from the sound device's clock, whose output the
    # capture holds, a mixing step (tens of milliseconds) at a time.
    near = 60.0
    runs, span = holes(path, first, last, 3.0)
    if not span:
        print("fail: no sound in the stretch")
        return
    lo, hi = span
    ends, dry = [], []
    name = re.escape(track)
    for line in open(log, errors="replace"):
        m = re.search(r"Music %s: end heard at %s ms of the mix" % (name, MIX_NUM), line)
        if m:
            ends.append(float(m.group(1)))
        m = re.search(r"Music %s: the sound queue ran dry at .* silent from %s ms of the mix for %s ms"
                      % (name, MIX_NUM, MIX_NUM), line)
        if m:
            at, length = float(m.group(1)), float(m.group(2))
            dry.append((at, at + length) if at >= 0 and length >= 0 else None)
    if any(t < 0 for t in ends):
        # An end heard just as a dried-up queue restarts is not yet timed:
        # that stretch is measured again; without a dry queue it is a fault.
        if dry:
            print("again: an end of %s heard as its dry queue restarted has no mix time" % track)
        else:
            print("fail: the log gives no mix time for an end of %s" % track)
        return
    ends = [t for t in ends if lo <= t <= hi]
    unknown = None in dry
    explained = []
    for a, b in runs:
        if unknown or any(w and w[0] - near <= b and w[1] + near >= a for w in dry):
            explained.append((a, b))
            continue
        at_end = [t for t in ends if a - near <= t <= b + near]
        if at_end:
            print("fail: %.1f ms of silence at the end heard at %.1f ms of the mix" % (b - a, at_end[0]))
        else:
            print("fail: %.1f ms of silence at %.1f ms of the mix, no end there and no dry queue logged"
                  % (b - a, a))
        return
    if explained:
        print("again: the sound queue ran dry (holes at %s ms of the mix)"
              % ", ".join("%.0f-%.0f" % r for r in explained))
        return
    if len(ends) < want:
        print("fail: %d ends heard, %d wanted" % (len(ends), want))
        return
    print("pass: %d ends heard (at %s ms of the mix), no hole" % (len(ends), ", ".join("%.0f" % t for t in ends)))


def profile(path, passphrase):
    raw = open(path, "rb").read()
    if passphrase != "-":
        key = hashlib.md5(passphrase.encode()).hexdigest()
        iv = hashlib.md5(hashlib.md5(passphrase.encode()).digest()).hexdigest()
        raw = subprocess.run(["openssl", "enc", "-d", "-aes-128-cbc", "-nopad", "-K", key, "-iv", iv],
                             input=raw, capture_output=True, check=True).stdout
    text = raw.rstrip(b"\0").decode("utf-8")
    c = configparser.ConfigParser(interpolation=None, strict=True)
    c.optionxform = str
    c.read_string(text)
    for s in c.sections():
        for k, v in c[s].items():
            print("%s/%s=%s" % (s, k, v))


def main(argv):
    if len(argv) >= 4 and argv[0] == "clicks":
        clicks(argv[1], argv[2], argv[3])
    elif len(argv) >= 6 and argv[0] == "score":
        score(int(argv[1]), int(argv[2]), int(argv[3]), float(argv[4]), argv[5])
    elif len(argv) >= 5 and argv[0] == "tones":
        tones(argv[1], float(argv[2]), int(argv[3]), int(argv[4]))
    elif len(argv) >= 4 and argv[0] == "loudness":
        loudness(argv[1], int(argv[2]), int(argv[3]))
    elif len(argv) >= 5 and argv[0] == "hum":
        hum(argv[1], float(argv[2]), int(argv[3]), int(argv[4]))
    elif len(argv) >= 4 and argv[0] == "silence":
        silence(argv[1], int(argv[2]), int(argv[3]))
    elif len(argv) >= 7 and argv[0] == "seams":
        seams(argv[1], int(argv[2]), int(argv[3]), argv[4], argv[5], int(argv[6]))
    elif len(argv) >= 5 and argv[0] == "bands":
        bands(argv[1], int(argv[2]), int(argv[3]), [float(v) for v in argv[4:]])
    elif len(argv) >= 3 and argv[0] == "profile":
        profile(argv[1], argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
