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
    from . import models, sndwriter
except ImportError:  # run as a script from this folder
    import models
    import sndwriter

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


def ring(cx, cy, radius, count):
    # Counter-clockwise, so the strips' outer edge lies on the water inside.
    return [(cx + radius * math.cos(2 * math.pi * i / count), cy + radius * math.sin(2 * math.pi * i / count))
            for i in range(count)]


# A pond's shore (a loop round the water in the terrain's hollow, north of
# the start: terrainwriter.POND) and a beach along the south edge (an open
# chain).
POND_CENTRE = (-2160.0, 2208.0)
WORLD_SHORE_NAMES = [archive_name(FOAM_TEXTURE)]
WORLD_SHORE = [
    (1, 0.0, 0.8, 0.5, ring(POND_CENTRE[0], POND_CENTRE[1], 240.0, 16), 0),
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
