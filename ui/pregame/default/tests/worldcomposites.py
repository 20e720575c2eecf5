"""Writes the world's character composites (the data file and its parts)
into FOLDER, one file per id, as the world's build writes them.

    worldcomposites.py SOURCE FOLDER"""

import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))

from worldlib import compositeworld  # noqa: E402

for file_id, _, writer, _ in compositeworld.content():
    with open(os.path.join(sys.argv[2], str(file_id)), "wb") as f:
        f.write(writer())
