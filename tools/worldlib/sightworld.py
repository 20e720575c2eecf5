"""The world map's sight chunk (type 17). The stored (Stripped) chunk is the
chunk's magic and version alone: the client builds the sight tree when it
converts the map, from the props' placements and the sight solids of their
models (the house's box, propsworld.py). The Bloated chunk given here is
what that conversion gives without the models' files at hand: one empty
root over the map rectangle (tests that need the house's tree convert the
Stripped map with its model file).

Plain struct packing: the world build's Python need not have numpy, which
sightwriter.py (the tests' writer of whole trees) uses."""

import struct

MAGIC = 0x53474854
VERSION = 2
TREE, PLACEMENTS, MODELS, END = 0, 1, 2, 255


def _record(tag, data):
    return struct.pack("<BI", tag, len(data)) + data


def stripped():
    return struct.pack("<II", MAGIC, VERSION)


def bloated(rect):
    # The root: no children, split at the middle of x, no placements.
    root = struct.pack("<IIfI", 0, 0, (rect[0] + rect[2]) / 2, 0)
    return (struct.pack("<II", MAGIC, VERSION) + _record(TREE, root) + _record(PLACEMENTS, b"") +
            _record(MODELS, b"") + _record(END, b""))


def world_chunk(rect):
    """(chunk type, Stripped bytes, Bloated bytes, dependency names)."""
    return (17, stripped(), bloated(rect), [])
