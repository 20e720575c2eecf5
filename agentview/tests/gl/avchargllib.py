"""avchargl.py's rasteriser, bar and animation reference, for the picture
tests that draw with them: its globals, as it leaves them when run in its
"lib" mode for the tests' SOURCE_DIR and OUT."""

import os
import runpy
import sys


def load(source, out):
    saved = sys.argv
    sys.argv = [saved[0], source, out, "lib"]
    try:
        return runpy.run_path(os.path.join(source, "agentview/tests/gl/avchargl.py"))
    finally:
        sys.argv = saved
