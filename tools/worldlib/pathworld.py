"""The world map's path chunk (type 8): one path map, the ground over the
whole map rectangle (the client's conversion floods the terrain's walkable
ground from the start points instead); the Mission's start points are its
start points. The Bloated chunk comes from
pathwriter.py (written apart from the client). The Stripped one carries the
start points and the checksum the client's conversion computes over its
own records 8 and 13: a client that builds other path maps from this map
marks them out of step with the servers'."""

import struct

try:
    from . import pathwriter
except ImportError:  # run as a script from this folder
    import pathwriter

# The client's conversion of this chunk on the world map (zlib's CRC-32 of
# its records 8 and 13, XORed); engine/map/tests/facade checks it.
CLIENT_CHECKSUM = 0x02D7DE9A
SEQUENCE = 1


def start_points(starts):
    """Every Mission start point, types 0, 1 and 2, as (x, y)."""
    return [(float(p[0]), float(p[1])) for kind in starts for p in kind]


def source(rect):
    x0, y0, x1, y1 = rect
    return pathwriter.PathMapSource([[(x0, y0), (x1, y0), (x1, y1), (x0, y1)]])


def bloated(rect, starts):
    return pathwriter.bloated_chunk([source(rect)], props=(0,), rect=rect, start_points=start_points(starts),
                                    sequence=SEQUENCE, checksum=CLIENT_CHECKSUM)


def stripped(rect, starts):
    points = start_points(starts)
    out = struct.pack("<IBI", pathwriter.MAGIC, pathwriter.VERSION, SEQUENCE)
    out += struct.pack("<BH", 7, len(points)) + b"".join(struct.pack("<2f", *p) for p in points)
    out += struct.pack("<BIB", 14, CLIENT_CHECKSUM, 0)
    return out + struct.pack("<B", 255)


def world_chunk(rect, starts):
    """(chunk type, Stripped bytes, Bloated bytes, dependency names)."""
    return (8, stripped(rect, starts), bloated(rect, starts), [])
