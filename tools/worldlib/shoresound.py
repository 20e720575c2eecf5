"""The world map's Shore and Sound chunks and the map's ambient sounds.

Shore (chunk 16): signature "SHOR", version 3, chains {flags (bit 0 a
loop), height, opacity, wave rate, point count, points, texture index},
then the end sub-record (tag 255 and a length of 0). Sound (chunk 18):
signature "mdns", version 2, tag 0 with the default sounds' name indices,
tag 1 with the sources {name A, name B, x, y, r0, r2, r1}, tag 255; tags
without lengths in both stages. Both chunks are the same in both stages.
"""
import math
import struct

try:
    from . import envwriter, models, sndwriter, terrainwriter
except ImportError:  # run as a script from this folder
    import envwriter
    import models
    import sndwriter
    import terrainwriter

SHORE, SOUND = 16, 18
FILE_ID_OFFSET = 1000000
NO_NAME = 0xFFFF

# The map's own ambient sounds: water lapping at the pond and the open
# field's wind (base ids; the long ambience is sndwriter's).
POND_SOUND = 134813
FIELD_SOUND = 134814
# The shores' foam (foam.py).
FOAM_TEXTURE = 10201


def archive_name(base_id):
    return models.archive_path(base_id + FILE_ID_OFFSET)


def shore(chains):
    out = struct.pack("<3I", 0x53484F52, 3, len(chains))
    for flags, height, opacity, rate, points, texture in chains:
        out += struct.pack("<I3fI", flags, height, opacity, rate, len(points))
        out += b"".join(struct.pack("<2f", x, y) for x, y in points)
        out += struct.pack("<I", texture)
    return out + struct.pack("<BI", 255, 0)


def sound(default_a, default_b, sources):
    out = struct.pack("<2I", 0x6D736E64, 2)
    out += struct.pack("<B2H", 0, default_a, default_b)
    out += struct.pack("<BH", 1, len(sources))
    for a, b, x, y, r0, r1, r2 in sources:
        out += struct.pack("<2H2f3I", a, b, x, y, r0, r2, r1)
    return out + bytes([255])


# The map's ground as the client's terrain has it: samples 96 apart from
# the map's top-left corner (-3072, 3072), each cell cut from its top-right
# to its bottom-left corner.
MAP_X0, MAP_Y1, SAMPLE = -3072.0, 3072.0, 96.0


def ground_z(heights, x, y):
    """The ground's z (up is -z) at (x, y), on the cell's triangle."""
    col, row = (x - MAP_X0) / SAMPLE, (MAP_Y1 - y) / SAMPLE
    c = min(max(int(math.floor(col)), 0), len(heights[0]) - 2)
    r = min(max(int(math.floor(row)), 0), len(heights) - 2)
    fc, fr = col - c, row - r
    if fc + fr <= 1.0:
        h0 = heights[r][c]
        return h0 + (heights[r][c + 1] - h0) * fc + (heights[r + 1][c] - h0) * fr
    h1 = heights[r + 1][c + 1]
    return h1 + (heights[r + 1][c] - h1) * (1.0 - fc) + (heights[r][c + 1] - h1) * (1.0 - fr)


def water_line(heights, cx, cy, level, count, reach):
    """Counter-clockwise round (cx, cy), where the ground first rises out of
    water at that level (above the zero plane) in each of count directions,
    or None where the water runs on past reach. The crossing is found to a
    hundredth of a unit."""
    line = []
    for i in range(count):
        a = 2 * math.pi * i / count
        dx, dy = math.cos(a), math.sin(a)
        wet = lambda r: ground_z(heights, cx + r * dx, cy + r * dy) > -level  # noqa: E731
        r = 0.0
        while r < reach and wet(r):
            r += 4.0
        if r >= reach:
            line.append(None)
            continue
        lo, hi = max(0.0, r - 4.0), r
        while hi - lo > 0.01:
            mid = (lo + hi) / 2
            lo, hi = (mid, hi) if wet(mid) else (lo, mid)
        line.append((cx + hi * dx, cy + hi * dy))
    return line


def pond_shore(heights, level, count=32, reach=480.0):
    """The pond's shore: a loop on its water line, or, where the water runs
    out of the hollow into the low ground, an open chain from one side of
    that gap round to the other (its ends fade out). Counter-clockwise, so
    the strips lie out on the water."""
    line = water_line(heights, POND_CENTRE[0], POND_CENTRE[1], level, count, reach)
    gaps = [i for i, p in enumerate(line) if p is None]
    if not gaps:
        return 1, line
    # Start just after a gap; the longest stretch between gaps is the shore.
    best = []
    for g in gaps:
        run = []
        for k in range(1, count):
            p = line[(g + k) % count]
            if p is None:
                break
            run.append(p)
        if len(run) > len(best):
            best = run
    return 0, best


# A pond's shore (round the water in the terrain's hollow, north of the
# start: terrainwriter.POND, on the line where the ground rises out of the
# world's water) and a beach along the south edge (an open chain).
POND_CENTRE = (-2160.0, 2208.0)
POND_LOOP, POND_SHORE = pond_shore(terrainwriter.world_terrain().decoded, envwriter.WORLD_WATER_LEVEL)
WORLD_SHORE_NAMES = [archive_name(FOAM_TEXTURE)]
WORLD_SHORE = [
    (POND_LOOP, 0.0, 1.0, 0.5, POND_SHORE, 0),
    (0, 0.0, 0.6, 0.35, [(-2900.0 + 400.0 * i, -2800.0 + 60.0 * (i % 2)) for i in range(15)], 0),
]

# The long ambience everywhere; the field's wind as the area sound; the pond
# heard within 900 units, alone within 300.
WORLD_SOUND_NAMES = [archive_name(sndwriter.LONG_AMBIENT), archive_name(FIELD_SOUND), archive_name(POND_SOUND)]
WORLD_SOUND = (0, 1, [(2, 2, POND_CENTRE[0], POND_CENTRE[1], 300, 600, 900)])


def world_chunks():
    """(chunk type, Stripped bytes, Bloated bytes, names) of the world map."""
    shore_bytes = shore(WORLD_SHORE)
    sound_bytes = sound(*WORLD_SOUND)
    return [(SHORE, shore_bytes, shore_bytes, WORLD_SHORE_NAMES),
            (SOUND, sound_bytes, sound_bytes, WORLD_SOUND_NAMES)]


def pond_sound():
    return sndwriter.mp3(*sndwriter.tone([196.0, 294.0], 3.0, channels=2, level=0.2, fade=0.4))


def field_sound():
    return sndwriter.mp3(*sndwriter.tone([130.8, 261.6], 3.0, channels=2, level=0.15, fade=0.4))


def writers():
    """(base id, name, writer) of the map's ambient sounds."""
    return [(POND_SOUND, "sound-map-pond", pond_sound), (FIELD_SOUND, "sound-map-field", field_sound)]
