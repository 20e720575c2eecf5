#!/usr/bin/env python3
"""Writes the world's composite skeleton and the characters' sequences file
as the world stores them (tools/worldlib), packed.

Usage: avworldcharfiles.py SOURCE_DIR OUT

skeleton.bin, sequences.bin, npc.bin (the NPCs' class model); ids.txt:
"SKELETON_ID SEQUENCES_ID NPC_MODEL_ID".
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
    with open(os.path.join(out, "sequences.bin"), "wb") as f:
        f.write(charseqworld.sequences_file())
    npc = [entry for entry in content.CONTENT if entry[0] == npcworld.MODEL][0]
    with open(os.path.join(out, "npc.bin"), "wb") as f:
        f.write(npc[2]())
    with open(os.path.join(out, "ids.txt"), "w") as f:
        f.write("%d %d %d\n" % (compositeworld.SKELETON, charseqworld.CHAR_SEQUENCES, npcworld.MODEL))
    assert models.archive_path(charseqworld.CHAR_SEQUENCES)


if __name__ == "__main__":
    main()
