#!/usr/bin/env python3
"""Fixture tool of the keyframe track files.

A track file is described in JSON (readable, hand-written); this tool turns
the description into the little-endian binary file with no code of the
engine.

  trackfix.py build DESC.json OUT [DESC.json OUT ...]

Description keys (all optional):
  word         the header's first word (not read by the engine); default 0x4B525454
  track_count  the header's track count; default: the number of tracks
  end, speed   end time and speed; default 0 and 1
  tracks       a list of tracks:
    {"type": "camera", "initial": CAMERA, "keys": [{"time": t, CAMERA keys}]}
    {"type": "actor", "path": "...", ACTOR keys, "keys": [{"time": t, ACTOR keys}]}
    {"type": N}    any other type number: only the type and key count are written
    every track may set "key_count" to write a count other than the keys'
  truncate     bytes cut from the end of the file
  append_hex   bytes (hex) written after everything else

CAMERA keys (defaults are the engine's default camera): eye, target, up, dir
(4 floats each), near, far, fov, pitch, yaw, roll, speed, locked (int), type
(int), distance, look_offset (3 floats), drag_mode (int), look_yaw,
dist_scale.

ACTOR keys: position, rotation (4 floats each; default 0, 0, 0, 1),
uniform_scale (1), scale (3 floats; 1, 1, 1), anim_time (0), flags (int, 0).
The actor record's path field is 260 bytes; "path_bytes" (hex) replaces it
as it stands, for paths without a terminator.
"""
import json
import struct
import sys

CAMERA_DEFAULTS = {
    "eye": [0.0, 10.0, -100.0, 1.0],
    "target": [0.0, 0.0, 0.0, 1.0],
    "up": [0.0, 1.0, 0.0, 1.0],
    "dir": [0.0, 0.0, 0.0, 1.0],
    "near": 0.01,
    "far": 300.0,
    "fov": 1.0471976,
    "pitch": 0.0,
    "yaw": 0.0,
    "roll": 0.0,
    "speed": 1.0,
    "locked": 0,
    "type": 0,
    "distance": 10.0,
    "look_offset": [0.0, 0.0, 0.0],
    "drag_mode": 0,
    "look_yaw": 0.0,
    "dist_scale": 1.0,
}


def camera_bytes(desc):
    c = dict(CAMERA_DEFAULTS)
    c.update({k: v for k, v in desc.items() if k != "time"})
    out = b""
    for k in ("eye", "target", "up", "dir"):
        out += struct.pack("<4f", *c[k])
    out += struct.pack("<7f", c["near"], c["far"], c["fov"], c["pitch"], c["yaw"], c["roll"], c["speed"])
    out += struct.pack("<2I", c["locked"], c["type"])
    out += struct.pack("<f3f", c["distance"], *c["look_offset"])
    out += struct.pack("<I2f", c["drag_mode"], c["look_yaw"], c["dist_scale"])
    assert len(out) == 128
    return out


def transform_bytes(desc):
    position = desc.get("position", [0.0, 0.0, 0.0, 1.0])
    rotation = desc.get("rotation", [0.0, 0.0, 0.0, 1.0])
    out = struct.pack("<4f4f", *position, *rotation)
    out += struct.pack("<f3f", desc.get("uniform_scale", 1.0), *desc.get("scale", [1.0, 1.0, 1.0]))
    out += struct.pack("<fI", desc.get("anim_time", 0.0), desc.get("flags", 0))
    return out


def track_bytes(t):
    kind = t.get("type", "camera")
    keys = t.get("keys", [])
    number = {"camera": 0, "actor": 1}.get(kind, kind)
    out = struct.pack("<2I", number, t.get("key_count", len(keys)))
    if kind == "camera":
        out += camera_bytes(t.get("initial", {}))
        for k in keys:
            out += struct.pack("<f", k["time"]) + camera_bytes(k)
    elif kind == "actor":
        if "path_bytes" in t:
            path = bytes.fromhex(t["path_bytes"])
        else:
            path = t.get("path", "").encode("utf-8")
            assert len(path) < 260
            path += b"\0" * (260 - len(path))
        assert len(path) == 260
        out += path + transform_bytes(t)
        for k in keys:
            rec = struct.pack("<f", k["time"]) + transform_bytes(k)
            assert len(rec) == 60
            out += rec
    return out


def build(desc):
    tracks = desc.get("tracks", [])
    out = struct.pack(
        "<2I2f",
        desc.get("word", 0x4B525454),
        desc.get("track_count", len(tracks)),
        desc.get("end", 0.0),
        desc.get("speed", 1.0),
    )
    for t in tracks:
        out += track_bytes(t)
    cut = desc.get("truncate", 0)
    if cut:
        out = out[:-cut]
    out += bytes.fromhex(desc.get("append_hex", ""))
    return out


def main(argv):
    if len(argv) < 4 or argv[1] != "build" or len(argv) % 2 != 0:
        sys.stderr.write(__doc__)
        return 2
    for i in range(2, len(argv), 2):
        with open(argv[i], encoding="utf-8") as f:
            desc = json.load(f)
        with open(argv[i + 1], "wb") as f:
            f.write(build(desc))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
