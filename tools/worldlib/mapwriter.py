"""Map files: a chunk container (type 3 for client maps, 1 for the others)
whose chunk ids carry the chunk type in bits 0-23, the Dependencies bit 24
and the stage in bits 28-31. The map core's own chunks are written here:
the Header, Dependencies lists, Map Parameters (with the GUID scrambled by a
key from the file name) and the Mission's camera and start points. The
stored form is the Stripped stage (1); the client's copy is the Bloated
stage (2), in which Header, Map Parameters and Mission are the Stripped
bytes unchanged.

Written from the map file's description, apart from the client's reader;
other chunk kinds join the world map through `extra_chunks`."""

import struct

SIGNATURE = b"ffvk"

STAGE_RAW, STAGE_STRIP, STAGE_BLOAT = 0, 1, 2
CONTAINER_CLIENT, CONTAINER_OTHER = 3, 1

HEADER, TERRAIN, ZONES, PROPS, WATER, MISSION, PATH, ENVIRONMENT = 0, 2, 3, 4, 6, 7, 8, 9
LOCATIONS, PARAMS, COLLISION, LIGHT, SHORE, SIGHT, SOUND, CUBEMAP = 10, 12, 14, 15, 16, 17, 18, 19
VISDATA, OCCLUDERS, PATHENGINE = 20, 21, 22

HEADER_MAGIC = 0x39871124
HEADER_VERSION = 3
PATH_SIGNATURE = 0x29939830
PARAMS_SIGNATURE = 0x5943EEEF
MISSION_SIGNATURE = 0x40010020
CHUNK_DIMS = 3072

# The hash of names (case-insensitive): three words and a mixing table.
_HASH_TABLE = [
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
]

# The world's map: the archive base id of its stored file, its rectangle
# (2 x 2 chunks about the origin) and GUID.
WORLD_MAP_BASE = 10004
WORLD_RECT = (-3072.0, -3072.0, 3072.0, 3072.0)
WORLD_GUID = (0x5441524E, 0x484F4C4C, 0x4F570001, 0x00000012)
WORLD_CAMERA = ((0.0, -2400.0, -1800.0), (0.0, 1.0, 0.0))
# Start points of types 0 and 1: (x, y, angle byte, value); type 2: (x, y).
WORLD_STARTS = (
    [(-512, -256, 0, 1), (384, 640, 64, 2), (1024, -1536, -127, 3)],
    [(0, 0, 127, 7)],
    [(-2000.5, 1500.25), (2500.0, -2500.0)],
)


def str_hash_i(text):
    h, r, a = 0xE2C15C9D, 0x325D1EAE, 0x2170A28A
    for ch in text:
        c = ord(ch)
        if ord("a") <= c <= ord("z"):
            c -= 32
        h = ((h << 3) ^ c) & 0xFFFFFFFF
        a = (a + _HASH_TABLE[h & 15]) & 0xFFFFFFFF
        r = r ^ ((a + h) & 0xFFFFFFFF)
    return r


def guid_key(file_name):
    """The key the GUID words are XOR-ed with: the hash of the whole name
    XOR twice the hash of the name without its first character."""
    return (str_hash_i(file_name) ^ ((2 * str_hash_i(file_name[1:])) & 0xFFFFFFFF)) & 0xFFFFFFFF


def file_id_name(file_id):
    """The two-character archive name of a file id."""
    return chr((file_id - 1) % 0xFF00 + 0x100) + chr((file_id - 1) // 0xFF00 + 0x100)


def chunk_id(chunk_type, stage, dependencies=False):
    return chunk_type | (stage << 28) | ((1 << 24) if dependencies else 0)


def container(kind, chunks):
    """The container: signature, type byte, then {id, size, bytes} for each
    chunk that has bytes (an empty chunk is not written)."""
    out = bytearray(SIGNATURE + struct.pack("<B", kind))
    for cid, data in chunks:
        if data:
            out += struct.pack("<II", cid, len(data)) + data
    return bytes(out)


def header(version=HEADER_VERSION, magic=HEADER_MAGIC):
    return struct.pack("<II", magic, version)


def dependencies(names, signature=PATH_SIGNATURE, version=1):
    """A Dependencies chunk: signature, version byte, then each name in
    UTF-16 with its terminator."""
    out = bytearray(struct.pack("<IB", signature, version))
    for name in names:
        out += name.encode("utf-16-le") + b"\0\0"
    return bytes(out)


def subrecord(stage, tag, payload):
    """A tagged sub-record: the tag, and outside Stripped the payload's
    length."""
    if stage == STAGE_STRIP:
        return struct.pack("<B", tag) + payload
    return struct.pack("<BI", tag, len(payload)) + payload


def map_params(rect, version, guid, file_name, chunk_version=2, tail=b""):
    """Map Parameters: signature, version byte, the rectangle, the flags
    word (parameters version in bits 24-31) and the GUID scrambled with the
    key of the name the map is read under."""
    key = guid_key(file_name)
    out = struct.pack("<IB4fI", PARAMS_SIGNATURE, chunk_version, *rect, (version & 0xFF) << 24)
    out += struct.pack("<4I", *[(g ^ key) & 0xFFFFFFFF for g in guid])
    return out + tail


def angle_radians(code):
    return code * 3.1415927 / 127.0


def mission(camera_a, camera_b, starts0, starts1, starts2):
    """Mission: signature, version 10, the two camera points, then the start
    lists: types 0 and 1 {i32 x, i32 y, i8 angle, u32 value}, type 2
    {f32 x, f32 y}, each after a u16 count."""
    out = bytearray(struct.pack("<IB", MISSION_SIGNATURE, 10))
    out += struct.pack("<3f", *camera_a) + struct.pack("<3f", *camera_b)
    for points in (starts0, starts1):
        out += struct.pack("<H", len(points))
        for x, y, angle, value in points:
            out += struct.pack("<iibI", x, y, angle, value)
    out += struct.pack("<H", len(starts2))
    for x, y in starts2:
        out += struct.pack("<2f", x, y)
    return bytes(out)


def map_file(stage, chunks, kind=CONTAINER_CLIENT):
    """A map of one stage: chunks are (chunk type, data, [dependency names]),
    each data chunk followed by its Dependencies companion when it has
    names."""
    entries = []
    for chunk_type, data, names in chunks:
        entries.append((chunk_id(chunk_type, stage), data))
        if names:
            entries.append((chunk_id(chunk_type, stage, True), dependencies(names)))
    return container(kind, entries)


def world_chunks(stage, extra_chunks=()):
    """The world map's core chunks. The GUID is scrambled with the key of
    the archive name the client reads the map under."""
    name = file_id_name(WORLD_MAP_BASE + WORLD_FILE_ID_OFFSET)
    return [
        (HEADER, header(), []),
        (PARAMS, map_params(WORLD_RECT, 3, WORLD_GUID, name), []),
        (MISSION, mission(WORLD_CAMERA[0], WORLD_CAMERA[1], *WORLD_STARTS), []),
    ] + list(extra_chunks)


# The world's stored files are the base id plus this (content.py's offset).
WORLD_FILE_ID_OFFSET = 1000000

# Chunks other formats add to the world map: (chunk type, Stripped bytes,
# Bloated bytes, [dependency names]).
WORLD_EXTRA = []

try:
    from . import envwriter as _envwriter, terrainwriter as _terrainwriter
except ImportError:  # run as a script from this folder
    import envwriter as _envwriter
    import terrainwriter as _terrainwriter

# The world's environments (envwriter.py): the Environment chunk is the same
# in both stages; its file names are the sky's textures.
_WORLD_SKY = _envwriter.world_names()
WORLD_EXTRA.append((ENVIRONMENT, _envwriter.world_chunk(_WORLD_SKY), _envwriter.world_chunk(_WORLD_SKY), _WORLD_SKY))

# The world's terrain (terrainwriter.py): two hills, a cliff with its
# shadow, three tile ids; its tiles (terraintiles.py) named in the
# Dependencies.
try:
    from . import terraintiles as _terraintiles
except ImportError:  # run as a script: the tiles need the package
    import os as _os
    import sys as _sys
    _sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
    from worldlib import terraintiles as _terraintiles
_WORLD_TERRAIN = _terrainwriter.world_terrain()
WORLD_EXTRA.append((TERRAIN, _WORLD_TERRAIN.stripped(), _WORLD_TERRAIN.bloated(), _terraintiles.NAMES))

# The world's props (propsworld.py): a house, a tree, a rock and a landmark
# tree that is always drawn, their models named in the Dependencies.
try:
    from . import propsworld as _propsworld
except ImportError:  # run as a script: the props' models need the package
    import os as _os
    import sys as _sys
    _sys.path.insert(0, _os.path.dirname(_os.path.dirname(_os.path.abspath(__file__))))
    from worldlib import propsworld as _propsworld
WORLD_EXTRA.append((PROPS, _propsworld.stripped(), _propsworld.bloated(), _propsworld.NAMES))

# The world's ground cover (zonesworld.py): meadows, a grove and a shore
# around the start, their models (plantsworld.py) named in the Dependencies.
try:
    from . import plantsworld as _plantsworld, zonesworld as _zonesworld
except ImportError:  # run as a script: the plants' models need the package
    from worldlib import plantsworld as _plantsworld, zonesworld as _zonesworld
WORLD_EXTRA.append((ZONES, _zonesworld.stripped(), _zonesworld.bloated(), _plantsworld.NAMES))

# The world's lights, collision outline, locations, cube-map samples, one
# VisData block and occluders (mapobjwriter.py).
try:
    from . import mapobjwriter as _mapobjwriter
except ImportError:  # run as a script from this folder
    import mapobjwriter as _mapobjwriter
WORLD_EXTRA.extend(_mapobjwriter.world_chunks())

# The world's shores and ambient map sounds (shoresound.py).
try:
    from . import shoresound as _shoresound
except ImportError:  # run as a script: its sounds need the package
    from worldlib import shoresound as _shoresound
WORLD_EXTRA.extend(_shoresound.world_chunks())

# The world's water (waterwriter.py): high reflection quality and its noise
# frames; the Environment chunk names its pattern.
try:
    from . import waterwriter as _waterwriter
except ImportError:  # run as a script from this folder
    import waterwriter as _waterwriter
WORLD_EXTRA.extend(_waterwriter.world_chunks())

# The world's path chunk (pathworld.py): the ground the characters walk on.
try:
    from . import pathworld as _pathworld
except ImportError:  # run as a script from this folder
    import pathworld as _pathworld
WORLD_EXTRA.append(_pathworld.world_chunk(WORLD_RECT, WORLD_STARTS))

# The world's sight chunk (sightworld.py): the client builds the tree from
# the props' sight solids when it converts the map.
try:
    from . import sightworld as _sightworld
except ImportError:  # run as a script from this folder
    import sightworld as _sightworld
WORLD_EXTRA.append(_sightworld.world_chunk(WORLD_RECT))


def world_map_stored():
    """The world map as stored: the Stripped stage."""
    return map_file(STAGE_STRIP, world_chunks(STAGE_STRIP, [(t, s, n) for t, s, _, n in WORLD_EXTRA]))


def world_map_bloated():
    """The world map as the client keeps it once converted."""
    return map_file(STAGE_BLOAT, world_chunks(STAGE_BLOAT, [(t, b, n) for t, _, b, n in WORLD_EXTRA]))


def main(argv):
    """mapwriter.py OUT_STRIPPED OUT_BLOATED: writes the world map's two
    stages (the tests read them)."""
    with open(argv[1], "wb") as f:
        f.write(world_map_stored())
    with open(argv[2], "wb") as f:
        f.write(world_map_bloated())
    return 0


if __name__ == "__main__":
    import sys
    sys.exit(main(sys.argv))

