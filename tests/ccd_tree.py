#!/usr/bin/env python3
"""A separate maker of quantized no-leaf tree images, for checking that the
engine adopts trees it did not build itself. Standard library only.

Usage:
  ccd_tree.py soup IN OUT   IN: u32 triangle count, u32 vertex count, vertices
                            (f32 x 3 each), triangles (u32 x 3 each); OUT: the
                            tree image (u32 N, N x 20-byte nodes, 6 f32
                            coefficients)
  ccd_tree.py grid OUT      the same for the fixed 4 x 4 grid mesh of the
                            image fuzz target

Unlike the engine's builder, this one cuts at the median along x, y, z in
turn and lays the nodes out breadth first.
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def grid_mesh():
    verts = []
    for i in range(25):
        verts.append((float(i % 5), float(i // 5), ((i * 7) % 3) * 0.25))
    tris = []
    for y in range(4):
        for x in range(4):
            a = y * 5 + x
            tris.append((a, a + 1, a + 6))
            tris.append((a, a + 6, a + 5))
    return verts, tris


def read_soup(path):
    data = open(path, 'rb').read()
    t, v = struct.unpack_from('<II', data, 0)
    at = 8
    verts = [struct.unpack_from('<fff', data, at + 12 * i) for i in range(v)]
    at += 12 * v
    tris = [struct.unpack_from('<III', data, at + 12 * i) for i in range(t)]
    return verts, tris


def tri_box(verts, tri):
    pts = [verts[i] for i in tri]
    lo = [min(p[a] for p in pts) for a in range(3)]
    hi = [max(p[a] for p in pts) for a in range(3)]
    return lo, hi


def build(verts, tris):
    boxes = [tri_box(verts, t) for t in tris]
    centre = [[(lo[a] + hi[a]) / 2 for a in range(3)] for lo, hi in boxes]
    # Inner nodes: (lo, hi, [child, child]); a child is ('t', index) or ('n', k).
    inner = []

    def make(items, depth):
        if len(items) == 1:
            return ('t', items[0])
        axis = depth % 3
        items = sorted(items, key=lambda i: (centre[i][axis], i))
        half = len(items) // 2
        me = len(inner)
        inner.append(None)
        left = make(items[:half], depth + 1)
        right = make(items[half:], depth + 1)
        lo = [min(boxes[i][0][a] for i in items) for a in range(3)]
        hi = [max(boxes[i][1][a] for i in items) for a in range(3)]
        inner[me] = (lo, hi, [left, right])
        return ('n', me)

    if len(tris) > 1:
        make(list(range(len(tris))), 0)
    # Breadth-first order from the root.
    order, slot = [], {}
    queue = [0] if inner else []
    while queue:
        k = queue.pop(0)
        slot[k] = len(order)
        order.append(k)
        for kind, c in inner[k][2]:
            if kind == 'n':
                queue.append(c)
    ce = []
    for k in order:
        lo, hi, _ = inner[k]
        ce.append(([(lo[a] + hi[a]) / 2 for a in range(3)], [(hi[a] - lo[a]) / 2 for a in range(3)]))
    cc = [f32(max([abs(c[a]) for c, _ in ce] + [0.0]) / 32767.0) for a in range(3)]
    ec = [f32((max([e[a] for _, e in ce] + [0.0]) + cc[a]) * 1.01 / 65535.0) for a in range(3)]
    out = bytearray(struct.pack('<I', len(order)))
    for (c, e), k in zip(ce, order):
        qc, qe = [], []
        for a in range(3):
            q = int(round(c[a] / cc[a])) if cc[a] > 0 else 0
            q = max(-32767, min(32767, q))
            need = e[a] + abs(c[a] - q * cc[a]) + 1e-6 * (abs(c[a]) + e[a])
            w = min(65535, int(math.ceil(need / ec[a])) + 1) if ec[a] > 0 else 0
            qc.append(q)
            qe.append(w)
        links = []
        for kind, ch in inner[k][2]:
            links.append(ch * 2 + 1 if kind == 't' else slot[ch] * 20)
        out += struct.pack('<hhhHHHII', *qc, *qe, *links)
    out += struct.pack('<6f', *cc, *ec)
    return bytes(out)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == 'soup':
        verts, tris = read_soup(sys.argv[2])
        open(sys.argv[3], 'wb').write(build(verts, tris))
    elif len(sys.argv) == 3 and sys.argv[1] == 'grid':
        verts, tris = grid_mesh()
        open(sys.argv[2], 'wb').write(build(verts, tris))
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
