#!/usr/bin/env python3
"""Writes const/constmanifestdata.cpp: placeholder manifests of the constant
tables, the lists of base ids that the download layer asks for by kind.

Usage: tools/mkmanifests.py [OUT]   (default: const/constmanifestdata.cpp)

The real lists come with the game's data; until then each kind gets a
placeholder of its stated count, in ascending order and without repeats:

  kind 0 (4711 ids, the files needed to start): 10001 to 10064, which the
         test file server (tests/peers/tqpeer/fileserver.py) serves as its
         first content files, then ids with seeded gaps from 20000 up, and
         the ids the program itself opens at every start (NAMED), the
         block of the world's font files (FONTS), the root's art
         (ROOT_ART), the interface's art (INTERFACE_ART) and the loading
         screen's art (LOADING_ART);
  kind 1 (3659 ids, the background downloads): seeded gaps from 500000 up;
  kind 2 (109 ids, the low-priority background downloads): seeded gaps from
         900000 up.

The output depends only on the seeds below, so running it again gives the
same file.
"""

import os
import random
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The files start-up opens by id once the archive is filled: the sound
# system's reverb presets and its categories, and the model effects file;
# then the sounds the pregame plays by id without asking for them (its
# music script and the music the script plays, the card carousel's clicks).
NAMED = [175191, 175192, 206255] + [96693, 96694, 175324, 175326, 175330]

# The world's font files, which the user interface opens as it starts
# (tools/worldlib/fonts.py hands them out of this block).
FONTS = list(range(10101, 10101 + 120))

# The art the interface's root opens as it starts: its six cursors, the
# window buttons and the message-dialog icons (tools/worldlib/uiforms.py).
ROOT_ART = list(range(402101, 402107)) + [402107, 402108]

# The art of the interface's looks, screens and dialogs
# (tools/worldlib/uiart.py), the pregame's network status icons and the
# tooltips' art among them: the frame system opens art by id and never asks
# the download for it, so it must be in the archive from the start.
INTERFACE_ART = [
    8959, 8976, 134696, 134697, 134698, 134699, 134700, 134702, 134703,
    134704, 134705, 134707, 134708, 134709, 134710, 134711, 134712,
    134713, 134714, 134715, 134716, 134717, 134720, 134721, 134722,
    134723, 134724, 134725, 134726, 134727, 134728, 134729, 134730,
    134731, 134732, 134733, 143005, 144524, 156340, 157942, 158484,
    164307, 164310, 164311, 164397, 164469, 191395, 195338, 205451,
    205452, 277147, 284000, 293020, 293021, 300838,
]
# The game view's start menu: its popup's background, its bar and its icons.
INTERFACE_ART += [143778, 143780, 143781]
# The chat's tabs and state button, and the auto-complete edit's pop-up.
INTERFACE_ART += [134756, 143014, 142998]
# The shared art: the wide title band, the art panel, the state buttons.
INTERFACE_ART += [402110, 402111, 402112]
# Character select's shared card, which the card carousel opens by id.
INTERFACE_ART += [164398]
# Character select's info panel background.
INTERFACE_ART += [296984]
# Character select's selector bar.
INTERFACE_ART += [200570]
# Character select's card region art, behind the portraits: opened by id.
INTERFACE_ART += [164400, 164402, 164404, 164406, 164408, 164410, 164412, 164414, 164416, 164418, 164420, 164422,
                  256670, 256672, 256674, 256676, 256678, 283980, 283982, 283984, 283986, 293931]

# The loading screen's art (tools/worldlib/loadingart.py): the regions'
# pictures, the two bands and the progress bar's skins. The screen opens it
# by id while the map's files arrive, so it must be there before.
LOADING_ART = list(range(266000, 266000 + 27)) + [266030, 266031] + list(range(205419, 205419 + 4))

# The action bar's frame (tools/worldlib/loadingart.py), drawn over the
# progress bar's fill: without it a missing art would cover the bar.
LOADING_ART += [205424]

# The character composites' data file, which start-up reads, and the parts
# it names (tools/worldlib/compositeworld.py).
sys.path.insert(0, os.path.join(ROOT, "tools"))
from worldlib import compositeworld  # noqa: E402
COMPOSITES = compositeworld.base_ids()

# (count, first id of the seeded part, seed, contiguous ids from 10001, named ids)
KINDS = [(4711, 20000, 1, 64, NAMED + FONTS + ROOT_ART + INTERFACE_ART + LOADING_ART + COMPOSITES), (3659, 500000, 2, 0, []), (109, 900000, 3, 0, [])]


def manifest(count, start, seed, contiguous, named):
    named = sorted(set(named))
    ids = [10001 + i for i in range(contiguous)]
    rng = random.Random(seed)
    value = start
    while len(ids) + len(named) < count:
        value += rng.randint(1, 40)
        if value not in named:
            ids.append(value)
    return sorted(ids + named)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "const", "constmanifestdata.cpp")
    lines = [
        "// Generated by tools/mkmanifests.py: placeholder manifests of the stated",
        "// counts (see the script). Do not edit.",
        '#include "const/constmanifestint.h"',
        "",
    ]
    for kind, (count, start, seed, contiguous, named) in enumerate(KINDS):
        ids = manifest(count, start, seed, contiguous, named)
        assert len(ids) == count and ids == sorted(set(ids))
        lines.append("const uint32_t s_manifest%d[%d] = {" % (kind, count))
        for i in range(0, count, 10):
            lines.append("    " + ", ".join(str(v) for v in ids[i:i + 10]) + ",")
        lines.append("};")
        lines.append("")
    with open(out, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
