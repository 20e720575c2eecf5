#!/usr/bin/env python3
"""Writes the world's composite skeleton and the characters' motion files
as the world stores them (tools/worldlib), packed.

Usage: avworldcharfiles.py SOURCE_DIR OUT

skeleton.bin, sequences-<id>.bin (a motion's file), npc.bin (an NPC's
class model); ids.txt: "SKELETON_ID NPC_MODEL_ID MOTION_ID...".
"""

import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))

from worldlib import charseqworld, compositeworld, content, models, npcworld  # noqa: E402


def main():
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    # The skeleton as the world stores it.
    skeleton = [entry for entry in content.CONTENT if entry[0] == compositeworld.SKELETON][0]
    with open(os.path.join(out, "skeleton.bin"), "wb") as f:
        f.write(skeleton[2]())
    for base_id, _, writer, _ in charseqworld.content():
        with open(os.path.join(out, "sequences-%d.bin" % base_id), "wb") as f:
            f.write(writer())
    npc = [entry for entry in content.CONTENT if entry[0] == npcworld.MODEL][0]
    with open(os.path.join(out, "npc.bin"), "wb") as f:
        f.write(npc[2]())
    with open(os.path.join(out, "ids.txt"), "w") as f:
        f.write(" ".join(str(i) for i in [compositeworld.SKELETON, npcworld.MODEL] + charseqworld.base_ids()) + "\n")
    assert models.archive_path(npcworld.MODEL)


if __name__ == "__main__":
    main()
