#!/usr/bin/env python3
"""Reads the mission rows back from the generated tables, for the tests.

    missionrows.py <constdata.cpp> <constdata.json>

A mission row is 124 bytes: 31 little-endian 32-bit words. The rows are
packed into those bytes from the C++ initialiser and each field is read at
its byte offset. One line per map on stdout: the map, then the fields in
the order of FIELDS. Exits 1 when the JSON copy names a field otherwise.
"""

import json
import re
import struct
import sys

MISSIONS = 877
ROW_BYTES = 124
# (field, byte offset)
FIELDS = [("class", 0x00), ("category", 0x04), ("region", 0x08), ("regionType", 0x0C), ("flags", 0x10),
          ("unlockBit", 0x38), ("name", 0x74), ("description", 0x78),
          ("partyMax", 0x1C), ("partyHeld", 0x20), ("playersMax", 0x24), ("label", 0x28), ("partyLow", 0x30),
          ("partyHigh", 0x34), ("mapX", 0x3C), ("mapY", 0x40), ("successor", 0x44),
          ("outpostX0", 0x48), ("outpostY0", 0x4C), ("outpostX1", 0x50), ("outpostY1", 0x54),
          ("gameX0", 0x58), ("gameY0", 0x5C), ("gameX1", 0x60), ("gameY1", 0x64),
          ("imageFile", 0x68), ("icon", 0x70)]
# The fields the JSON copy (read by the world) holds.
JSON_FIELDS = {"class", "category", "region", "regionType", "flags", "unlockBit", "name", "description"}


def rows(cpp_path):
    text = open(cpp_path, encoding="utf-8").read()
    match = re.search(r"s_missionRows\[(\d+)\]\[(\d+)\] = \{(.*?)\n\};", text, re.S)
    if not match:
        sys.exit("no mission rows in " + cpp_path)
    count, words = int(match.group(1)), int(match.group(2))
    if count != MISSIONS or words * 4 != ROW_BYTES:
        sys.exit("mission rows of %d x %d words" % (count, words))
    numbers = [int(n) for n in re.findall(r"\d+", match.group(3))]
    if len(numbers) != count * words:
        sys.exit("%d numbers for %d rows" % (len(numbers), count))
    data = struct.pack("<%dI" % len(numbers), *numbers)
    return [data[m * ROW_BYTES:(m + 1) * ROW_BYTES] for m in range(count)]


def main(argv):
    table = rows(argv[1])
    with open(argv[2], encoding="utf-8") as f:
        copy = json.load(f)["missions"]
    status = 0
    for m, row in enumerate(table):
        values = [struct.unpack_from("<I", row, offset)[0] for _, offset in FIELDS]
        print(m, *values)
        for (name, _), value in zip(FIELDS, values):
            if name in JSON_FIELDS and copy[m].get(name) != value:
                print("map %d: the JSON copy's %s is %r, the row's %d" % (m, name, copy[m].get(name), value),
                      file=sys.stderr)
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
