"""Writes a composite data file with the world's writer and, beside it,
what a reader must find: "record <id> <header> <file0..file10>" and
"list <race> <profession> <type> <ids...>" for every non-empty list."""

import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))

from worldlib import compositedata as cd  # noqa: E402

folder = sys.argv[2]

# Record 0 is unused; then faces, hair, armour (with a twin set for sex 1),
# an overlay cape, a whole-model item and one kept for development.
records = [
    ({}, 0, 0, 0),
    ({0: 5000, 1: 5001, 3: 5003}, 0, 1, 0),
    ({0: 5010, 5: 5015, 6: 5016}, 0, 2, cd.SKIN_COLOR),
    ({0: 5020, 1: 5021, 2: 5023, 3: 5025, 4: 5027, 5: 5030, 6: 5031, 7: 5033, 8: 5035, 9: 5037}, 3, 5, 0),
    ({5: 5040}, 0, 15, cd.OVERLAY),
    ({10: 5050}, 10, 19, 0),
    ({0: 5060}, 0, 1, cd.DEV),
]
races = [
    {(0, 1): [1, 6], (0, 2): [2], (3, 5): [3], (0, 15): [4]},
    {(0, 1): [1], (10, 19): [5, 5, 4]},
]

with open(os.path.join(folder, "composite.dat"), "wb") as f:
    f.write(cd.write(races, records))
with open(os.path.join(folder, "expected.txt"), "w") as f:
    for rid, (files, prof, ctype, flags) in enumerate(records):
        if rid == 0:
            continue
        slots = [files.get(s, 0) for s in range(cd.FILES)]
        f.write("record %d %d %s\n" % (rid, cd.header(files, prof, ctype, flags), " ".join(map(str, slots))))
    for race, lists in enumerate(races):
        for (prof, ctype), ids in sorted(lists.items()):
            f.write("list %d %d %d %s\n" % (race, prof, ctype, " ".join(map(str, ids))))
