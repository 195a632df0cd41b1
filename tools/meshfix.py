#!/usr/bin/env python3
"""Fixture tool of the 3D layer's mesh formats (.m2s, .m3s, .m5s, .msh).

A mesh is described in JSON (readable, hand-written); this tool turns the
description into the binary file, lists the values a reader must find in it,
and draws the silhouette the mesh must cover on screen, all from the same
description and with no code of the engine.

  meshfix.py build  DESC.json OUT [DESC.json OUT ...]
                                           write the binary files; with
                                           --expect before the pairs, also
                                           OUT.expect with the values a
                                           reader must find in OUT
  meshfix.py expect DESC.json              print the values a reader must
                                           find, one "key value" per line
                                           (floats as their bit patterns)
  meshfix.py mask   DESC.json VIEW.json OUT.pgm [DESC VIEW OUT ...]
                                           the silhouette after the bake
                                           with the matrix and frame of
                                           VIEW.json ({"mvp": 16 floats,
                                           column-major; "width", "height",
                                           "time"}), as a binary PGM mask,
                                           bottom row first

  meshfix.py interp DESC.json NODE TIME [NODE TIME ...]
                                           print the matrix (16 floats) an
                                           .msh animated node must have at
                                           TIME: the rotation turned along
                                           the shortest arc from frame f to
                                           f + 1, the translation
                                           interpolated linearly

Description keys (all optional but "format"):
  format       "m2s", "m3s", "m5s" or "msh" (the .msh keys are below)
  flags, scale model flags (bit 30 baked, bit 31 axis variant), uniform scale
  box          [[min x, y, z], [max x, y, z]]; default: the vertices' bounds
  anim         [start, end, frame time]
  frame_count  header frame count; default: the whole part of end / frame time
  materials    [{flags, diffuse, ambient, specular, emissive (4 floats each),
                 power, texture (name, up to 64 characters)}]
  parts        [{material, type (4), first, count, prims, tris, bones: [..]}]
  vertices     [[px, py, pz, nx, ny, nz, u, v]]  (.m5s: [px, py, pz, w1, w2,
                 w3, nx, ny, nz, u, v])
  indices      [..]
  boxes        generated geometry: [{min, max, weights_low, weights_high,
                 material, bones, bone_count}] each appends a closed box of 24 vertices,
                 36 indices and one part (.m5s: vertices with x at the
                 minimum take weights_low, the others weights_high)
  nodes        [{flags, first, count, name, frames: [16 floats] x frame count
                 (default identity)}]
  bone_count, bone_frames ([16] x frames x bones, frame-major), inverse_bind
               ([16] x bones); both default to identity matrices
Floats may be NaN or -0.0 (JSON as Python reads it).

.msh descriptions: flags, box, anim, frame_count, stride (24 or 32),
highlight_phase, highlight_colour, materials and parts as above (parts:
{material, prims, tris, type, first}; first counts within the node's
indices), collision (write the collision block, default true) and
  nodes  [{flags, time, length, first, count, name, matrix (16 floats),
           collision_bits, vertices: [[x, y, z, r, g, b, a, u, v]] (colour
           bytes; written B, G, R, A), indices (within the node), box
           (default: the vertices' bounds), frames (animated nodes)}]
"""
import json
import math
import struct
import sys

IDENTITY = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fbits(x):
    return "%08x" % struct.unpack("<I", struct.pack("<f", x))[0]


def name_bytes(text):
    raw = text.encode("latin-1")
    if len(raw) > 64:
        raise SystemExit("name longer than 64 characters: %r" % text)
    return raw.ljust(64, b"\0")


# ---- Description with the generated geometry added


def box_faces(lo, hi):
    """Six faces of four corners each, wound counter-clockwise seen from outside."""
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    return [
        ((1, 0, 0), [(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)]),
        ((-1, 0, 0), [(x0, y0, z1), (x0, y1, z1), (x0, y1, z0), (x0, y0, z0)]),
        ((0, 1, 0), [(x0, y1, z0), (x0, y1, z1), (x1, y1, z1), (x1, y1, z0)]),
        ((0, -1, 0), [(x0, y0, z1), (x0, y0, z0), (x1, y0, z0), (x1, y0, z1)]),
        ((0, 0, 1), [(x1, y0, z1), (x1, y1, z1), (x0, y1, z1), (x0, y0, z1)]),
        ((0, 0, -1), [(x0, y0, z0), (x0, y1, z0), (x1, y1, z0), (x1, y0, z0)]),
    ]


def expand(desc):
    d = dict(desc)
    skinned = d["format"] == "m5s"
    verts = list(d.get("vertices", []))
    idx = list(d.get("indices", []))
    parts = list(d.get("parts", []))
    for b in d.get("boxes", []):
        first = len(idx)
        for normal, quad in box_faces(b["min"], b["max"]):
            for k, (x, y, z) in enumerate(quad):
                uv = [(0, 0), (0, 1), (1, 1), (1, 0)][k]
                if skinned:
                    w = b.get("weights_low" if x == b["min"][0] else "weights_high", [1, 0, 0])
                    verts.append([x, y, z] + list(w) + list(normal) + list(uv))
                else:
                    verts.append([x, y, z] + list(normal) + list(uv))
            q = len(verts) - 4
            # Clockwise seen from outside: the engine's default front face.
            idx += [q, q + 2, q + 1, q, q + 3, q + 2]
        part = {"material": b.get("material", 0), "type": 4, "first": first, "count": len(idx) - first}
        if skinned:
            part["bones"] = b.get("bones", [])
            if "bone_count" in b:
                part["bone_count"] = b["bone_count"]
        parts.append(part)
    d["vertices"], d["indices"], d["parts"] = verts, idx, parts
    if "box" not in d:
        if verts:
            lo = [min(v[i] for v in verts) for i in range(3)]
            hi = [max(v[i] for v in verts) for i in range(3)]
        else:
            lo = hi = [0.0, 0.0, 0.0]
        d["box"] = [lo, hi]
    start, end, ft = d.get("anim", [0.0, 0.0, 0.0])
    d["anim"] = [start, end, ft]
    if "frame_count" not in d:
        q = f32(f32(end) / f32(ft)) if ft > 0 and end > 0 else 0.0
        d["frame_count"] = int(math.floor(q))
    bones = d.get("bone_count", 0)
    d.setdefault("bone_frames", [IDENTITY] * (d["frame_count"] * bones))
    d.setdefault("inverse_bind", [IDENTITY] * bones)
    return d


def corners(lo, hi):
    order = [(0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1), (1, 1, 1), (0, 1, 1), (0, 1, 0), (1, 1, 0)]
    return [[hi[i] if pick[i] else lo[i] for i in range(3)] + [1.0] for pick in order]


def part_prims(p):
    if p.get("type", 4) == 4:
        return p["count"] // 3, p["count"] // 3
    return p.get("prims", 0), p.get("tris", 0)


# ---- Writing


def build(d):
    fmt = d["format"]
    out = bytearray()
    lo, hi = d["box"]
    start, end, ft = d["anim"]
    out += struct.pack("<12xIf6f3f8x", d.get("flags", 0), d.get("scale", 1.0), *lo, *hi, start, end, ft)
    for c in d.get("corners", corners(lo, hi)):
        out += struct.pack("<4f", *c)
    out += bytes(128)
    out += struct.pack("<II4xII", len(d["vertices"]), len(d["indices"]), len(d.get("materials", [])),
                       len(d["parts"]))
    nodes = d.get("nodes", [])
    if fmt == "m2s":
        out += bytes(44)
    elif fmt == "m3s":
        out += struct.pack("<II36x", len(nodes), d["frame_count"])
    else:
        out += struct.pack("<III32x64x", len(nodes), d.get("bone_count", 0), d["frame_count"])
    assert len(out) == (448 if fmt == "m5s" else 384)
    for m in d.get("materials", []):
        colour = (m.get("diffuse", [1, 1, 1, 1]) + m.get("ambient", [1, 1, 1, 1]) + m.get("specular", [0, 0, 0, 0]) +
                  m.get("emissive", [0, 0, 0, 0]) + [m.get("power", 0.0)])
        out += struct.pack("<II17f", m.get("flags", 0), 0, *colour) + name_bytes(m.get("texture", ""))
    for p in d["parts"]:
        prims, tris = p.get("prims", 0), p.get("tris", 0)
        out += struct.pack("<II8xIIII", p.get("material", 0), p.get("type", 4), p["first"], p["count"], prims, tris)
        if fmt == "m5s":
            bones = list(p.get("bones", []))
            count = p.get("bone_count", len(bones))
            out += struct.pack("<I12x4i", count, *(bones + [-1] * (4 - len(bones))))
    for v in d["vertices"]:
        out += struct.pack("<%df" % len(v), *v)
    out += struct.pack("<%dH" % len(d["indices"]), *d["indices"])
    frames = d["frame_count"]
    for n in nodes:
        out += struct.pack("<III4x12x4x", n.get("flags", 0), n.get("first", 0), n.get("count", 0))
        out += name_bytes(n.get("name", ""))
        for m in n.get("frames", [IDENTITY] * frames):
            out += struct.pack("<16f", *m)
    if fmt == "m5s":
        for m in d["bone_frames"] + d["inverse_bind"]:
            out += struct.pack("<16f", *m)
    return bytes(out)


# ---- What a reader must find


def clamp_weight(w):
    bits = struct.unpack("<I", struct.pack("<f", w))[0]
    if bits & 0x80000000:
        return 0.0
    if bits > 0x3F800000:
        return 1.0
    return w


def expect(d):
    fmt = d["format"]
    lines = []
    add = lines.append
    lo, hi = d["box"]
    start, end, ft = d["anim"]
    add("flags %08x" % d.get("flags", 0))
    add("scale " + fbits(d.get("scale", 1.0)))
    add("box " + " ".join(fbits(x) for x in list(lo) + list(hi)))
    add("anim " + " ".join(fbits(x) for x in (start, end, ft)))
    for i, c in enumerate(d.get("corners", corners(lo, hi))):
        add("corner %d %s" % (i, " ".join(fbits(x) for x in c)))
    add("counts %d %d %d %d" % (len(d["vertices"]), len(d["indices"]), len(d.get("materials", [])), len(d["parts"])))
    for i, m in enumerate(d.get("materials", [])):
        colour = (m.get("diffuse", [1, 1, 1, 1]) + m.get("ambient", [1, 1, 1, 1]) + m.get("specular", [0, 0, 0, 0]) +
                  m.get("emissive", [0, 0, 0, 0]) + [m.get("power", 0.0)])
        add("material %d %08x %s [%s]" % (i, m.get("flags", 0), " ".join(fbits(x) for x in colour),
                                          m.get("texture", "")))
    for i, p in enumerate(d["parts"]):
        prims, tris = part_prims(p)
        line = "part %d %d %d %d %d %d %d" % (i, p.get("material", 0), p.get("type", 4), p["first"], p["count"], prims,
                                              tris)
        if fmt == "m5s":
            bones = list(p.get("bones", []))
            line += " %d %s" % (p.get("bone_count", len(bones)), " ".join(str(b) for b in bones + [-1] * (4 - len(bones))))
        add(line)
    for i, v in enumerate(d["vertices"]):
        if fmt == "m5s":
            w1, w2, w3 = (f32(x) for x in v[3:6])
            w4 = f32(1.0 - f32(f32(w2 + w1) + w3)) if not any(math.isnan(x) for x in (w1, w2, w3)) else float("nan")
            ws = [clamp_weight(w) for w in (w1, w2, w3, w4)]
            add("vertex %d %s" % (i, " ".join(fbits(x) for x in v[0:3] + v[6:11] + ws)))
        else:
            add("vertex %d %s" % (i, " ".join(fbits(x) for x in v)))
    add("indices " + " ".join(str(x) for x in d["indices"]))
    if fmt != "m2s":
        add("frames %d" % d["frame_count"])
        for i, n in enumerate(d.get("nodes", [])):
            add("node %d %08x %d %d [%s]" % (i, n.get("flags", 0), n.get("first", 0), n.get("count", 0),
                                             n.get("name", "")))
            for k, m in enumerate(n.get("frames", [IDENTITY] * d["frame_count"])):
                add("node %d frame %d %s" % (i, k, " ".join(fbits(x) for x in m)))
    if fmt == "m5s":
        add("bones %d" % d.get("bone_count", 0))
        for k, m in enumerate(d["bone_frames"]):
            add("bone frame %d %s" % (k, " ".join(fbits(x) for x in m)))
        for k, m in enumerate(d["inverse_bind"]):
            add("inverse bind %d %s" % (k, " ".join(fbits(x) for x in m)))
    return "\n".join(lines) + "\n"


# ---- .msh


def msh_corners(n):
    verts = n.get("vertices", [])
    if "box" in n:
        lo, hi = n["box"]
    elif verts:
        lo = [min(v[i] for v in verts) for i in range(3)]
        hi = [max(v[i] for v in verts) for i in range(3)]
    else:
        lo = hi = [0.0, 0.0, 0.0]
    return corners(lo, hi)


def build_msh(d):
    nodes = d.get("nodes", [])
    stride = d.get("stride", 24)
    start, end, ft = d["anim"]
    verts = sum(len(n.get("vertices", [])) for n in nodes)
    coll_idx = sum(len(n.get("indices", [])) for n in nodes)
    animated = sum(1 for n in nodes if n.get("flags", 0) & 0x10000)
    lo, hi = d.get("box", [[-1, -1, -1], [1, 1, 1]])
    out = bytearray(struct.pack("<12xIf6f3f8x", d.get("flags", 0), d.get("scale", 1.0), *lo, *hi, start, end, ft))
    for c in d.get("corners", corners(lo, hi)):
        out += struct.pack("<4f", *c)
    out += struct.pack("<I4xIIII4xII4xIf24xI20x", len(nodes), animated, d["frame_count"], len(d.get("materials", [])),
                       len(d.get("parts", [])), coll_idx, verts, stride, d.get("highlight_phase", 0.0),
                       d.get("highlight_colour", 0))
    assert len(out) == 288
    for m in d.get("materials", []):
        colour = (m.get("diffuse", [1, 1, 1, 1]) + m.get("ambient", [1, 1, 1, 1]) + m.get("specular", [0, 0, 0, 0]) +
                  m.get("emissive", [0, 0, 0, 0]) + [m.get("power", 0.0)])
        out += struct.pack("<II17f", m.get("flags", 0), 0, *colour) + name_bytes(m.get("texture", ""))
    for p in d.get("parts", []):
        out += struct.pack("<IIII8xI4x", p.get("material", 0), p.get("prims", 0), p.get("tris", 0), p.get("type", 4),
                           p.get("first", 0))
    for n in nodes:
        rec = struct.pack("<Iiff", n.get("flags", 0), 0, n.get("time", 0.0), n.get("length", 0.0))
        for c in msh_corners(n):
            rec += struct.pack("<4f", *c)
        rec += struct.pack("<IIII", len(n.get("vertices", [])), len(n.get("indices", [])), n.get("first", 0),
                           n.get("count", 0))
        rec += struct.pack("<4fff8x", 0, 0, 0, 1, 0, 0)
        rec += struct.pack("<16f", *n.get("matrix", IDENTITY))
        rec += struct.pack("<28xI", n.get("collision_bits", 0)) + name_bytes(n.get("name", ""))
        assert len(rec) == 352
        out += rec
        if n.get("flags", 0) & 0x10000:
            for m in n.get("frames", [IDENTITY] * d["frame_count"]):
                out += struct.pack("<16f", *m)
    for n in nodes:
        for v in n.get("vertices", []):
            x, y, z, r, g, b, a, u, w = v
            out += struct.pack("<3f4B2f", x, y, z, b, g, r, a, u, w) + bytes(stride - 24)
    for n in nodes:
        out += struct.pack("<%dH" % len(n.get("indices", [])), *n.get("indices", []))
    if d.get("collision", True):
        for n in nodes:
            for v in n.get("vertices", []):
                out += struct.pack("<3f", *v[0:3])
        for n in nodes:
            out += struct.pack("<%dI" % len(n.get("indices", [])), *n.get("indices", []))
    return bytes(out)


def mat3(m):
    return [[m[4 * c + r] for c in range(3)] for r in range(3)]


def interp(d, node, time):
    """Frame f and f + 1 of the node: the rotation part turned along the
    shortest arc (geodesic of the rotation group, through the axis and angle
    of the relative rotation), the translation interpolated linearly."""
    n = d["nodes"][node]
    frames = n["frames"]
    count = len(frames)
    ft = d["anim"][2]
    f = frame_index(time, ft, count)
    g = (f + 1) % count
    q = f32(f32(time) / f32(ft))
    t = q - math.floor(q)
    a, b = mat3(frames[f]), mat3(frames[g])
    # Relative rotation rel = a^T b, as axis and angle.
    rel = [[sum(a[k][r] * b[k][c] for k in range(3)) for c in range(3)] for r in range(3)]
    cos_t = max(-1.0, min(1.0, (rel[0][0] + rel[1][1] + rel[2][2] - 1) / 2))
    angle = math.acos(cos_t)
    axis = [rel[2][1] - rel[1][2], rel[0][2] - rel[2][0], rel[1][0] - rel[0][1]]
    norm = math.sqrt(sum(x * x for x in axis))
    if norm < 1e-12:
        turn = [[1.0 if r == c else 0.0 for c in range(3)] for r in range(3)]
    else:
        x, y, z = (v / norm for v in axis)
        c, s = math.cos(angle * t), math.sin(angle * t)
        k = 1 - c
        turn = [[c + x * x * k, x * y * k - z * s, x * z * k + y * s],
                [y * x * k + z * s, c + y * y * k, y * z * k - x * s],
                [z * x * k - y * s, z * y * k + x * s, c + z * z * k]]
    rot = [[sum(a[r][k] * turn[k][c] for k in range(3)) for c in range(3)] for r in range(3)]
    out = [0.0] * 16
    for c in range(3):
        for r in range(3):
            out[4 * c + r] = rot[r][c]
    fa, fb = frames[f], frames[g]
    for i in (12, 13, 14):
        out[i] = fa[i] + (fb[i] - fa[i]) * t
    out[15] = 1.0
    return out


# ---- Silhouette (column-major 4 x 4 matrices: element [4 * column + row])


def mul(a, b):
    return [sum(a[4 * k + r] * b[4 * c + k] for k in range(4)) for c in range(4) for r in range(4)]


def apply(m, p):
    x, y, z = p
    return [m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r] for r in range(4)]


def rot_x(a):
    c, s = math.cos(a), math.sin(a)
    m = list(IDENTITY)
    m[5], m[10], m[6], m[9] = c, c, -s, s
    return m


def rot_y(a):
    c, s = math.cos(a), math.sin(a)
    m = list(IDENTITY)
    m[0], m[10], m[2], m[8] = c, c, s, -s
    return m


def bake_matrix(d):
    flags = d.get("flags", 0)
    if flags & 0x40000000:
        return list(IDENTITY)
    m = rot_y(math.pi / 2) if flags & 0x80000000 else mul(rot_y(-math.pi / 2), rot_x(math.pi / 2))
    s = d.get("scale", 1.0)
    return [m[i] * s if i < 12 else m[i] for i in range(16)]


def frame_index(time, ft, count):
    if count == 0 or not ft > 0:
        return 0
    q = f32(f32(time) / f32(ft))
    if not q >= 0 or math.isinf(q):
        return 0
    return int(math.floor(q)) % count


def pass_filter(flags):
    return not flags & 6  # pass 0


def triangles(d, time):
    """Triangles in model space after the bake, as (p0, p1, p2) of 3 floats."""
    fmt = d["format"]
    bake = bake_matrix(d)
    mats = d.get("materials", [])
    verts, idx, parts = d["vertices"], d["indices"], d["parts"]
    tris = []

    def part_tris(p, point):
        if not pass_filter(mats[p.get("material", 0)].get("flags", 0)):
            return
        prims, _ = part_prims(p)
        for t in range(prims):
            i0 = p["first"] + 3 * t
            tris.append(tuple(point(idx[i0 + k]) for k in range(3)))

    if fmt == "m2s":
        for p in parts:
            part_tris(p, lambda i: apply(bake, verts[i][0:3])[0:3])
        return tris
    frames = d["frame_count"]
    f = frame_index(time, d["anim"][2], frames)
    bones = d.get("bone_count", 0)
    for n in d.get("nodes", []):
        if n.get("flags", 0) & 0x20:
            continue
        node_m = mul(bake, n.get("frames", [IDENTITY] * frames)[f] if frames else IDENTITY)
        for p in parts[n.get("first", 0):n.get("first", 0) + n.get("count", 0)]:
            if fmt == "m5s" and n.get("flags", 0) & 0xF0000:
                palette = []
                used = p.get("bones", [])[:p.get("bone_count", 4)]
                for s in range(4):
                    b = used[s] if s < len(used) else -1
                    if b < 0:
                        palette.append(node_m)
                    else:
                        fr = d["bone_frames"][f * bones + b] if frames else IDENTITY
                        palette.append(mul(mul(bake, fr), d["inverse_bind"][b]))

                def skin(i, palette=palette):
                    v = verts[i]
                    w1, w2, w3 = v[3:6]
                    ws = [clamp_weight(w) for w in (w1, w2, w3, 1.0 - (w2 + w1 + w3))]
                    out = [0.0, 0.0, 0.0]
                    for s in range(4):
                        q = apply(palette[s], v[0:3])
                        for k in range(3):
                            out[k] += ws[s] * q[k]
                    return out

                part_tris(p, skin)
            else:
                part_tris(p, lambda i, m=node_m: apply(m, verts[i][0:3])[0:3])
    return tris


def mask(d, view):
    w, h = view["width"], view["height"]
    mvp = view["mvp"]
    img = bytearray(w * h)
    for tri in triangles(d, view.get("time", 0.0)):
        pts = []
        for p in tri:
            c = apply(mvp, p)
            if c[3] <= 0:
                break
            pts.append(((c[0] / c[3] + 1) * 0.5 * w, (c[1] / c[3] + 1) * 0.5 * h))
        if len(pts) < 3:
            continue
        (ax, ay), (bx, by), (cx, cy) = pts
        area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
        if area == 0:
            continue
        x0, x1 = max(0, int(min(ax, bx, cx))), min(w - 1, int(max(ax, bx, cx)) + 1)
        y0, y1 = max(0, int(min(ay, by, cy))), min(h - 1, int(max(ay, by, cy)) + 1)
        for y in range(y0, y1 + 1):
            py = y + 0.5
            for x in range(x0, x1 + 1):
                px = x + 0.5
                e0 = (bx - ax) * (py - ay) - (by - ay) * (px - ax)
                e1 = (cx - bx) * (py - by) - (cy - by) * (px - bx)
                e2 = (ax - cx) * (py - cy) - (ay - cy) * (px - cx)
                if (e0 >= 0 and e1 >= 0 and e2 >= 0) or (e0 <= 0 and e1 <= 0 and e2 <= 0):
                    img[y * w + x] = 255
    return b"P5\n%d %d\n255\n" % (w, h) + bytes(img)


def load(path):
    with open(path) as f:
        return expand(json.load(f))


def main(argv):
    if len(argv) < 3 or argv[1] not in ("build", "expect", "mask", "interp"):
        sys.stderr.write(__doc__)
        return 2
    args = argv[2:]
    if argv[1] == "build":
        with_expect = args[0] == "--expect"
        if with_expect:
            args = args[1:]
        for desc, out in zip(args[0::2], args[1::2]):
            d = load(desc)
            with open(out, "wb") as f:
                f.write(build_msh(d) if d["format"] == "msh" else build(d))
            if with_expect:
                with open(out + ".expect", "w") as f:
                    f.write(expect(d))
    elif argv[1] == "interp":
        d = load(args[0])
        for node, time in zip(args[1::2], args[2::2]):
            sys.stdout.write(" ".join("%.9g" % x for x in interp(d, int(node), float(time))) + "\n")
    elif argv[1] == "expect":
        sys.stdout.write(expect(load(args[0])))
    else:
        for desc, view_path, out in zip(args[0::3], args[1::3], args[2::3]):
            with open(view_path) as f:
                view = json.load(f)
            with open(out, "wb") as f:
                f.write(mask(load(desc), view))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
