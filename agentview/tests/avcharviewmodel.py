#!/usr/bin/env python3
"""Writes a character model for the character view tests with the world's
model writers (tools/worldlib/models.py).

Usage: avcharviewmodel.py SOURCE_DIR OUT_FILE [sound:KEY:NAME] KEY:TICKS[:MARKS] ...

Each argument is one sequence: its key (hex), its length in 1e-5 s ticks and
marks: "f" two footfalls (event kinds 2 and 6 at a quarter and three quarters
of its length), "r" the release (kind 19) at a third, "h" the hit point (kind 1) half way. Keys are written in ascending order, as the model files keep
them. "sound:KEY:NAME" names one sound file under a model sound key;
"attach:KEY" adds an attach point (hex key) at the model's middle;
"flags:HEX" sets the geometry's class flags (0x40 when not given).
"""

import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))

from worldlib import models, modelworld  # noqa: E402


def main():
    out = sys.argv[2]
    wanted = []
    keyed = []
    extra = []
    class_flags = 0x40
    for arg in sys.argv[3:]:
        parts = arg.split(":")
        if parts[0] == "flags":
            class_flags = int(parts[1], 16)
            continue
        if parts[0] == "sound":
            keyed.append((int(parts[1], 16), parts[2]))
            continue
        if parts[0] == "attach":
            extra.append((int(parts[1], 16), (0.0, 0.0, -40.0), 0))
            continue
        wanted.append((int(parts[0], 16), int(parts[1]), parts[2] if len(parts) > 2 else ""))
    wanted.sort()
    events = []
    seqs = []
    for key, ticks, marks in wanted:
        first = len(events)
        if "f" in marks:
            events += [(ticks // 4, 2), (3 * ticks // 4, 6)]
        if "r" in marks:
            events.append((ticks // 3, 19))
        if "h" in marks:
            events.append((ticks // 2, 1))
        seqs.append((key, 0, ticks, first, len(events), 1.0, 0))
    tracks = [models.Track(translations=[(0, (0.0, 0.0, 0.0)), (100000, (0.0, 0.0, -40.0))])]
    # The streak's two attach points, as a swung weapon has them, and the
    # feet's (foot 0, foot 1) at different distances from the origin.
    attach = [(0x5D820664, (0.0, 0.0, -40.0), 0), (0x5D820664, (20.0, 0.0, -40.0), 0),
              (0x0932A411, (0.0, 6.0, 0.0), 0), (0x5F19F6F2, (0.0, -9.0, 0.0), 0)] + extra
    skel = models.Skeleton(tracks, seqs, events=events, attach=attach, class_flags=0x100,
                           cylinders=[(0, 12.0, 80.0, 0.0), (1, 15.0, 90.0, 0.0), (2, 20.0, 70.0, 0.0)])
    mesh = modelworld.grid_mesh(3, 3, 20.0, modelworld.flat)
    geom = models.Geometry([mesh], textures=["walker.dds"], class_flags=class_flags)
    skeleton = bytearray(models.full_skeleton(skel))
    chunks = [(4000, models.full_geometry(geom)), (4005, models.name_list(geom.textures))]
    if keyed:
        # Sounds by key: {name index, 0, key} after the sequences, counted
        # at header byte 68; the names in their own chunk.
        skeleton[68:72] = len(keyed).to_bytes(4, "little")
        for n, (key, _) in enumerate(keyed):
            skeleton += n.to_bytes(4, "little") + bytes(4) + key.to_bytes(4, "little")
        chunks.append((4006, models.name_list([name for _, name in keyed])))
    chunks += [(4001, bytes(skeleton)), (4012, b"\x01\0\0\0\x40\0\0\0\x04\0\0\0")]
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "wb") as f:
        f.write(models.container(2, chunks))


if __name__ == "__main__":
    main()
