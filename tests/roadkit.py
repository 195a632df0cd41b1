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
  roadkit.py seams <capture.wav> <first byte> <end byte> <game log> <log byte> <track> <track.mp3> <ends>
      judges the ends of a looping music track between the byte offsets of
      the program's wave capture (which holds the mix from its start), on
      the log's lines from the log byte offset on: its "Music <track>: end
      heard at <ms> of the mix" lines place the ends, its "sound queue ran
      dry" lines excuse holes. Around each end the track (decoded from the
      file with mpg123) is found in the capture: 400 ms of it up to 150 ms
      before its end place where the end is heard, 400 ms from 150 ms into it
      where its start is; the start must follow the end at once, with
      nothing skipped and nothing between (the demo tracks change notes every
      half second, which such a stretch always spans), and each pass between
      two ends must be as long as the track. A hole is a run of silence (as for silence) longer than
      3 ms inside the sound there. Prints "pass", "fail" or "again" and why:
      fail for a hole at an end (whatever the log says: a queue that runs dry
      at the track's end is the loop's fault), a seam that skips or inserts
      sound, a pass of the wrong length, a hole elsewhere that no dry queue
      of this stretch covers, an untimed end without a dry queue, or fewer
      ends heard than asked for; again (measure another stretch) when a dry
      queue of this stretch covers a hole away from the ends, or an untimed
      end follows one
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


def wav_layout(path):
    """(rate, channels, byte offset of the samples) of a 16-bit PCM WAV.

    Only the header is read: a capture still being written grows by
    megabytes a minute, and its chunk sizes are not final yet."""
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
    return fmt[2], fmt[1], pcm


def pcm_slice(path, first, last):
    """(rate, channels, frames) of a 16-bit PCM WAV between byte offsets."""
    rate, channels, pcm = wav_layout(path)
    frame = 2 * channels
    start = max(pcm, first)
    start -= (start - pcm) % frame
    with open(path, "rb") as f:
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


def capture_mono(path, first, last):
    """(rate, index of the first frame in the capture, samples of the first
    channel) of a 16-bit PCM WAV between byte offsets."""
    rate, channels, body = pcm_slice(path, first, last)
    pcm = wav_layout(path)[2]
    samples = array.array("h")
    samples.frombytes(body)
    if sys.byteorder != "little":
        samples.byteswap()
    return rate, (max(first, pcm) - pcm) // (2 * channels), samples[::channels]


def holes(path, first, last, min_ms):
    """The runs of silence longer than min_ms between the byte offsets, inside
    the sound there, as (start, end) in milliseconds of the capture."""
    rate, at, mono = capture_mono(path, first, last)
    t0 = 1000.0 * at / rate
    loud = [i for i, v in enumerate(mono) if abs(v) > 32]
    runs = []
    for a, b in zip(loud, loud[1:]):
        if 1000.0 * (b - a - 1) / rate > min_ms:
            runs.append((t0 + 1000.0 * (a + 1) / rate, t0 + 1000.0 * b / rate))
    span = (t0 + 1000.0 * loud[0] / rate, t0 + 1000.0 * loud[-1] / rate) if loud else None
    return runs, span


def decoded_track(path, rate):
    """A music track's samples as the player plays them: decoded by mpg123
    (which drops the encoder's delay and padding, as the player's libmpg123
    does), mixed to mono at the capture's rate."""
    out = subprocess.run(["mpg123", "-q", "-m", "-r", str(rate), "-e", "s16", "-s", path],
                         capture_output=True, check=True).stdout
    samples = array.array("h")
    samples.frombytes(out[:len(out) - len(out) % 2])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def best_match(hay, tpl, lo, hi):
    """(p, r): the position p in [lo, hi] where hay[p:p + len(tpl)] is most
    like tpl, and their normalised correlation r there (1 for the same sound
    at any level); (None, 0) where no position fits in hay. Searched on
    sums of sample pairs, then sample by sample around the best few peaks
    there: the tracks' highest notes have periods of 20 to 30 samples, so
    the true peak is a few samples wide, and a pair's step off it can fall
    below a near match some milliseconds away."""
    n = len(tpl)
    lo, hi = max(lo, 0), min(hi, len(hay) - n)
    if hi < lo or n < 2:
        return None, 0.0

    def pairs(a):
        return [a[i] + a[i + 1] for i in range(0, len(a) - 1, 2)]

    def search(h, t, first, last):
        # The correlation at positions first..last of t in h; the energy of
        # each window from running sums of squares.
        h = h[first:last + len(t)]
        sq = [0]
        for v in h:
            sq.append(sq[-1] + v * v)
        tt = sum(map(operator.mul, t, t))
        out = []
        for k in range(len(h) - len(t) + 1):
            hh = sq[k + len(t)] - sq[k]
            out.append(sum(map(operator.mul, t, h[k:k + len(t)])) / math.sqrt(hh * tt) if hh and tt else -2.0)
        return out

    h2, t2 = pairs(hay[lo:hi + n + 1]), pairs(tpl)
    coarse = search(h2, t2, 0, len(h2) - len(t2))
    if not coarse:
        return None, 0.0
    peaks = [k for k in range(len(coarse))
             if coarse[k] >= coarse[max(k - 1, 0)] and coarse[k] >= coarse[min(k + 1, len(coarse) - 1)]]
    best = (0.0, None)
    for k in sorted(peaks, key=lambda k: -coarse[k])[:4]:
        first, last = max(lo, lo + 2 * k - 3), min(hi, lo + 2 * k + 3)
        fine = search(hay, tpl, first, last)
        r = max(fine)
        if r > best[0]:
            best = (r, first + fine.index(r))
    return (best[1], best[0]) if best[1] is not None else (None, 0.0)


MIX_NUM = r"(-?[0-9.]+)"
# What a seam is judged on: the track's last and first SEAM_SIDE ms, each
# SEAM_GAP ms from the seam (so that neither runs across it), found within
# SEAM_NEAR ms of the logged end and SEAM_SKIP ms of the end found.
SEAM_SIDE, SEAM_GAP, SEAM_NEAR, SEAM_SKIP = 400.0, 150.0, 60.0, 100.0


def stretch_lines(log, log_from, track):
    """The track's end and dry-queue lines written to the log from the byte
    offset on: ([end mix times], [(start, end) mix times of each dry queue's
    silence or None where untimed, its position in the track in seconds])."""
    ends, dry = [], []
    name = re.escape(track)
    with open(log, "rb") as f:
        f.seek(log_from)
        text = f.read().decode("utf-8", "replace")
    for line in text.splitlines():
        m = re.search(r"Music %s: end heard at %s ms of the mix" % (name, MIX_NUM), line)
        if m:
            ends.append(float(m.group(1)))
        m = re.search(r"Music %s: the sound queue ran dry at %s s of the track: silent from %s ms of the mix for %s ms"
                      % (name, MIX_NUM, MIX_NUM, MIX_NUM), line)
        if m:
            pos, at, length = float(m.group(1)), float(m.group(2)), float(m.group(3))
            dry.append(((at, at + length) if at >= 0 and length >= 0 else None, pos))
    return ends, dry


def end_heard(c, c0, rate, x, t, near):
    """(i, r): the index in c where the track's end is heard within near ms
    of t ms of the mix, found by its 400 ms up to 150 ms before the end, and
    the likeness r there (below 0.9: not heard); None when the capture
    there is not at hand."""
    ms = lambda v: int(round(v * rate / 1000.0))
    n, side, gap = len(x), ms(SEAM_SIDE), ms(SEAM_GAP)
    te = ms(t) - c0
    if te - gap - side - ms(near) < 0:
        return None
    p, r = best_match(c, x[n - gap - side:n - gap], te - gap - side - ms(near), te - gap - side + ms(near))
    return (p + side + gap if p is not None else None), r


def judge_seam(c, c0, rate, x, t):
    """The seam at the end logged at t ms of the mix, in the capture's first
    channel c (whose first sample is frame c0 of the capture) and the
    decoded track x: (E, S, fault) with E where the track's end is heard and
    S where its start begins (ms of the mix; S < E where the start is
    skipped), fault None or what is wrong; None when the capture there is
    not at hand."""
    ms = lambda v: int(round(v * rate / 1000.0))
    side, gap = ms(SEAM_SIDE), ms(SEAM_GAP)
    if ms(t) - c0 + ms(SEAM_SKIP) + gap + side + ms(SEAM_NEAR) > len(c):
        return None
    at_ms = lambda i: 1000.0 * (i + c0) / rate
    heard = end_heard(c, c0, rate, x, t, SEAM_NEAR)
    if not heard:
        return None
    e, r = heard
    if r < 0.9:
        return None, None, "the track's end is not heard within %.0f ms of the end logged at %.1f ms of the mix" \
            " (best likeness %.2f)" % (SEAM_NEAR, t, r)
    q, r = best_match(c, x[gap:gap + side], e + gap - ms(SEAM_SKIP), e + gap + ms(SEAM_SKIP))
    if r < 0.9:
        return at_ms(e), None, "the track's start is not heard within %.0f ms of its end at %.1f ms of the mix" \
            " (best likeness %.2f)" % (SEAM_SKIP, at_ms(e), r)
    s = q - gap
    d = 1000.0 * (s - e) / rate
    if d < -0.5:
        return at_ms(e), at_ms(s), "the seam at %.1f ms of the mix skips %.1f ms of the track: the pass after it" \
            " starts %.1f ms into the track" % (at_ms(e), -d, -d)
    if d > 0.5:
        return at_ms(e), at_ms(s), "the seam at %.1f ms of the mix puts %.1f ms between the track's end and its" \
            " start" % (at_ms(e), d)
    return at_ms(e), at_ms(s), None


def seams(path, first, last, log, log_from, track, track_file, want):
    near = SEAM_NEAR
    runs, span = holes(path, first, last, 3.0)
    if not span:
        print("fail: no sound in the stretch")
        return
    lo, hi = span
    ends, dry = stretch_lines(log, log_from, track)
    # Lines of this stretch only: an untimed end or dry queue of another
    # stretch says nothing about this one.
    dry = [(w, pos) for w, pos in dry if w is None or (w[1] >= lo - near and w[0] <= hi + near)]
    untimed = any(t < 0 for t in ends)
    ends = [t for t in ends if lo <= t <= hi]

    # The seams, judged on the sound around each: the capture two seconds
    # either side of the stretch, the track as the player decodes it.
    rate, channels, _ = wav_layout(path)
    margin = 2 * channels * rate
    rate, c0, c = capture_mono(path, first - margin, last + margin)
    x = decoded_track(track_file, rate)
    if len(x) < int((SEAM_SIDE + SEAM_GAP) * rate / 1000):
        print("fail: %s decodes to %d samples, too short to judge its seams" % (track_file, len(x)))
        return
    judged = [(t, judge_seam(c, c0, rate, x, t)) for t in ends]
    judged = [(t, j) for t, j in judged if j]
    # Where each end is heard: found in the sound, else as logged.
    heard = [(t, e if e is not None else t, 3.0 if e is not None else near) for t, (e, _, _) in judged]

    def dry_over(a, b):
        return [(w, pos) for w, pos in dry if w is None or (w[0] - near <= b and w[1] + near >= a)]

    def end_before(a):
        # The track's end heard where the hole starts, logged or not.
        found = end_heard(c, c0, rate, x, a, 10.0)
        return 1000.0 * (found[0] + c0) / rate if found and found[1] >= 0.9 else None

    # A hole at a seam is the loop's own, whatever the log says.
    for a, b in runs:
        at_end = [(t, e) for t, e, tol in heard if a - tol <= e <= b + tol]
        if at_end:
            e = at_end[0][1]
        else:
            e = end_before(a)
            if e is None or not a - 3.0 <= e <= b + 3.0:
                continue
        covered = dry_over(a, b)
        why = ""
        if covered:
            why = "; the player logged it as its sound queue running dry at %.3f s of the track: a queue" \
                  " that runs dry at the track's end is the loop's fault, not the machine's" % covered[0][1]
        print("fail: %.1f ms of silence at the seam at %.1f ms of the mix (%s)%s"
              % (b - a, e, "the end logged at %.1f ms" % at_end[0][0] if at_end else "no end timed there", why))
        return
    if untimed:
        # An end heard just as a dried-up queue restarts is not yet timed:
        # that stretch is measured again; without a dry queue it is a fault.
        if dry:
            print("again: an end of %s heard as its dry queue restarted has no mix time" % track)
        else:
            print("fail: the log gives no mix time for an end of %s, and no dry queue in this stretch" % track)
        return
    explained = []
    for a, b in runs:
        if not dry_over(a, b):
            print("fail: %.1f ms of silence at %.1f ms of the mix, no end there and no dry queue logged in this"
                  " stretch" % (b - a, a))
            return
        explained.append((a, b))

    def clear(a, b):
        return not any(h[0] <= b and h[1] >= a for h in explained)

    pad = SEAM_SIDE + SEAM_GAP + SEAM_SKIP + near
    for t, (e, s, fault) in judged:
        if fault and clear(t - pad, t + pad):
            print("fail: %s" % fault)
            return
    if explained:
        print("again: the sound queue ran dry mid-track (holes at %s ms of the mix)"
              % ", ".join("%.0f-%.0f" % r for r in explained))
        return
    # Each pass between two seams heard is the whole track.
    length = 1000.0 * len(x) / rate
    seams_heard = [(e, s) for _, (e, s, _) in judged]
    for (e1, s1), (e2, _) in zip(seams_heard, seams_heard[1:]):
        if abs(e2 - s1 - length) > 0.5:
            print("fail: the pass from %.1f to %.1f ms of the mix lasts %.1f ms, the track %.1f ms"
                  % (s1, e2, e2 - s1, length))
            return
    if len(judged) < want:
        print("fail: %d ends heard%s, %d wanted" % (len(judged), " whole" if len(judged) < len(ends) else "", want))
        return
    print("pass: %d ends heard (at %s ms of the mix), each running on into the track's start, each pass %.1f ms,"
          " no hole" % (len(judged), ", ".join("%.0f" % e for e, _ in seams_heard), length))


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
    elif len(argv) >= 9 and argv[0] == "seams":
        seams(argv[1], int(argv[2]), int(argv[3]), argv[4], int(argv[5]), argv[6], argv[7], int(argv[8]))
    elif len(argv) >= 5 and argv[0] == "bands":
        bands(argv[1], int(argv[2]), int(argv[3]), [float(v) for v in argv[4:]])
    elif len(argv) >= 3 and argv[0] == "profile":
        profile(argv[1], argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
