#!/usr/bin/env python3
"""Writes a model for the gadget and item view tests with the world's model
writers (tools/worldlib/models.py).

Usage: avgadgetmodel.py SOURCE_DIR OUT_FILE [KEY:TICKS[:h]] ... [attach:KEY:Z] ...

KEY:TICKS is one sequence: its key (hex) and length in 1e-5 s ticks; "h"
puts its execute point (event kind 1) half way. "attach:KEY:Z" is an attach
point of the key (hex) Z units above the origin.
"""

import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))

from worldlib import models, modelworld  # noqa: E402


def main():
    out = sys.argv[2]
    wanted = []
    attach = []
    for arg in sys.argv[3:]:
        parts = arg.split(":")
        if parts[0] == "attach":
            attach.append((int(parts[1], 16), (0.0, 0.0, -float(parts[2])), 0))
            continue
        wanted.append((int(parts[0], 16), int(parts[1]), parts[2] if len(parts) > 2 else ""))
    wanted.sort()
    events = []
    seqs = []
    for key, ticks, marks in wanted:
        first = len(events)
        if "h" in marks:
            events.append((ticks // 2, 1))
        seqs.append((key, 0, ticks, first, len(events), 1.0, 0))
    tracks = [models.Track(translations=[(0, (0.0, 0.0, 0.0)), (100000, (0.0, 0.0, -10.0))])]
    skel = models.Skeleton(tracks, seqs, events=events, attach=attach, class_flags=0x100,
                           cylinders=[(0, 10.0, 40.0, 0.0), (1, 10.0, 40.0, 0.0), (2, 10.0, 40.0, 0.0)])
    mesh = modelworld.grid_mesh(2, 2, 20.0, modelworld.flat)
    geom = models.Geometry([mesh], textures=["chest.dds"], class_flags=0x40)
    chunks = [(4000, models.full_geometry(geom)), (4005, models.name_list(geom.textures)),
              (4001, models.full_skeleton(skel)), (4012, b"\x01\0\0\0\x40\0\0\0\x04\0\0\0")]
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "wb") as f:
        f.write(models.container(2, chunks))


if __name__ == "__main__":
    main()
