"""The map's Environment chunk (chunk type 9): eight tables of settings, the
global environment and the local ones as indices into them, tags and
polygons. Sub-records carry a one-byte tag and no length, in every stage.

All values little-endian:
  u32 signature 0x92991030, u16 version 16, u16 revision (1: 16-byte sky)
  tags 0-7: u16 count, records of 10, 6, 19, 8, 2, 15 (16), 57, 4 bytes
  tag 8: eight u16 table indices, u8 sun angle (x 2 pi / 256)
  tag 9: u16 count, records {8 x u16 indices, f32 x, f32 y, u32 inner, u32 outer}
  tag 11: u16 count, records {u16 id, u16 environment (0xFFFF global), u8 flags}
  tag 12 (optional): u16 count, records {u8 n, u16 environment, n x (f32, f32)}
  tag 255: the end.

Colours are (blue, green, red) byte triples. Names are u16 indices into the
chunk's file-name list, 0xFFFF for none."""

import struct

SIGNATURE = 0x92991030
VERSION = 16
NO_NAME = 0xFFFF
GLOBAL = 0xFFFF


def cloud(opacity=255, fade=0, altitude=1600, scale=48, speed=128, name=NO_NAME):
    return struct.pack("<BBIBBH", opacity, fade, altitude, scale, speed, name)


def post(intensity=0, saturation=255, strength=0, tint=(255, 255, 255)):
    return struct.pack("<BBB3B", intensity, saturation, strength, *tint)


def haze(color=(0x80, 0x80, 0x60), start=5000, end=15000, height_start=-1000, height_end=-1000):
    return struct.pack("<3BIIii", *color, start, end, height_start, height_end)


def light(ambient=(0xFF, 0xC8, 0xC8), ambient_i=179, diffuse=(0x80, 0xFF, 0xFF), diffuse_i=204):
    return struct.pack("<3BB3BB", *ambient, ambient_i, *diffuse, diffuse_i)


def label(name=NO_NAME):
    return struct.pack("<H", name)


def sky(dome=255, textures=(NO_NAME, NO_NAME, NO_NAME), sun=NO_NAME, haze_distance=0, scroll1=32768,
        scroll2=32768, sun_size=0, haze_offset=None):
    body = struct.pack("<B3HHBHHB", dome, *textures, sun, haze_distance, scroll1, scroll2, sun_size)
    return body if haze_offset is None else body + struct.pack("<B", haze_offset)


def water(kind=1, flags=7, level=0.0, wave=1.0, noise_scale=1.0, perturb=1.0, noise_speed=1.0, pattern_scale=1.0,
          pattern_speed=1.0, fresnel=0.5, specular=0.0, glint=0.5, color1=0xC080B0D0, color2=0x60808080,
          texture1=NO_NAME, texture2=NO_NAME):
    return struct.pack("<BB3x10fIIHH", kind, flags, level, wave, noise_scale, perturb, noise_speed, pattern_scale,
                       pattern_speed, fresnel, specular, glint, color1, color2, texture1, texture2)


def wind(yaw=0, pitch=0, gust=0, speed=0):
    return struct.pack("<4B", yaw, pitch, gust, speed)


def payload(tables, global_indices, sun_angle, locals_, tags=(), polygons=None, revision=0):
    """tables: eight lists of record bytes; locals_: (indices, x, y, inner,
    outer); tags: (id, environment, flags); polygons: (environment, corners)
    or None to leave the sub-record out."""
    out = struct.pack("<IHH", SIGNATURE, VERSION, revision)
    for k, records in enumerate(tables):
        out += struct.pack("<BH", k, len(records)) + b"".join(records)
    out += struct.pack("<B8HB", 8, *global_indices, sun_angle)
    out += struct.pack("<BH", 9, len(locals_))
    for indices, x, y, inner, outer in locals_:
        out += struct.pack("<8HffII", *indices, x, y, inner, outer)
    out += struct.pack("<BH", 11, len(tags))
    for tag_id, env, flags in tags:
        out += struct.pack("<HHB", tag_id, env, flags)
    if polygons is not None:
        out += struct.pack("<BH", 12, len(polygons))
        for env, corners in polygons:
            out += struct.pack("<BH", len(corners), env)
            for x, y in corners:
                out += struct.pack("<ff", x, y)
    return out + b"\xff"


# The world's sky, cloud and sun textures (textures.py), by base id, as the
# Environment chunk's file names.
WORLD_SKY_TEXTURES = (10036, 10037, 10038)


def world_sky_names():
    return [chr((i - 1) % 0xFF00 + 0x100) + chr((i - 1) // 0xFF00 + 0x100) for i in WORLD_SKY_TEXTURES]
# The world map's global haze (blue, green, red): where nothing is drawn
# the game view shows it.
WORLD_GLOBAL_HAZE = (0xC0, 0x90, 0x70)
# The global environment's light, ambient then sun (bytes blue, green, red,
# intensity): a cool sun short of white, so that lit ground differs from its
# tiles' own colours (the client's lit term is the ambient plus the sun). A
# warm one made lit rock look like unlit earth.
WORLD_GLOBAL_LIGHT = dict(ambient=(0x73, 0x66, 0x59), ambient_i=255, diffuse=(0x8C, 0x66, 0x40), diffuse_i=255)


# The world's water pattern (textures.py, waterwriter.py), by base id.
WORLD_WATER_PATTERN = 10192


# The night sky over the dusk (skyart.py), by base id.
WORLD_NIGHT_SKY = 10039


def _name(i):
    return chr((i - 1) % 0xFF00 + 0x100) + chr((i - 1) // 0xFF00 + 0x100)


def world_names():
    """The Environment chunk's file names: the sky's three, the water's
    pattern, then the night sky."""
    return world_sky_names() + [_name(WORLD_WATER_PATTERN), _name(WORLD_NIGHT_SKY)]


# The dusk: a circle on the map's south-east where night has fallen, its
# sky dark and starred, without the sun, its haze deep blue and its light
# dim and cool. It lies clear of the start and of the other environments.
DUSK_CENTRE, DUSK_INNER, DUSK_OUTER = (2048.0, -2048.0), 384, 896
DUSK_HAZE = (0x40, 0x20, 0x18)
DUSK_LIGHT = dict(ambient=(0x60, 0x40, 0x38), ambient_i=160, diffuse=(0xC0, 0x90, 0x80), diffuse_i=96)


# The world's water level above the zero plane (shoresound.py lays the
# pond's shore where the ground meets it).
WORLD_WATER_LEVEL = 3.0
# The pond's absorption and pattern colours (alpha, red, green, blue): a
# dark teal. The shore's foam is white lit by the world's sun, which is short
# of white; over water as pale as it the foam could only darken it.
WORLD_WATER_COLOR = 0xC0305868
WORLD_WATER_PATTERN_COLOR = 0x40505050


# The global environment's wind: the circle's gusting breeze (the wind
# table's second record), which swings the smoking post's banner
# (smokepost.py) and blows its smoke.
WORLD_GLOBAL_WIND = 1


def world_chunk(names=()):
    """The world map's environments: a bluish global haze under a warm sun, a
    circle of green haze and dim light round (1536, 1536), and a square of red
    haze and bright light over (-2560..-1024, -1024..512). Both lie on the map
    (mapwriter.WORLD_RECT) and away from its props. Tags 1 and 2 name the
    circle and the square, tag 10 the global environment. Given the three
    names of world_sky_names(), the global environment also has a sky with a
    sun and a cloud layer at 1600 that thins over the hills. A circle on the
    south-east (DUSK_CENTRE) is the dusk, tag 3: given world_names(), its
    sky is the starred night sky, its clouds faint."""
    sky_record, cloud_record = sky(), cloud()
    # Without the night sky's name, the dusk's sky has no texture.
    night_record = sky(textures=(4 if len(names) >= 5 else NO_NAME, NO_NAME, NO_NAME), scroll1=32900)
    dusk_cloud = cloud(opacity=48, fade=64)
    if len(names) >= 3:
        sky_record = sky(textures=(0, NO_NAME, NO_NAME), sun=2, sun_size=32, scroll1=36000)
        cloud_record = cloud(opacity=200, fade=64, name=1)
        dusk_cloud = cloud(opacity=48, fade=64, name=1)
    # Given world_names(), the water's pattern as well.
    # The water lies just above the zero plane (z grows downwards) and fills
    # the hollow north of the start; the client draws it over the map alone.
    water_record = water(kind=0, level=WORLD_WATER_LEVEL, texture1=3 if len(names) >= 4 else NO_NAME,
                         color1=WORLD_WATER_COLOR, color2=WORLD_WATER_PATTERN_COLOR)
    tables = [
        [cloud_record, dusk_cloud],
        [post(), post(intensity=64), post(saturation=200, strength=64, tint=(0x40, 0x40, 0xFF))],
        [haze(color=WORLD_GLOBAL_HAZE, start=4000, end=12000),
         haze(color=(0x40, 0xB0, 0x40), start=1500, end=6000, height_start=-400, height_end=-800),
         haze(color=(0x30, 0x30, 0xC0), start=2000, end=8000),
         haze(color=DUSK_HAZE, start=2500, end=9000)],
        [light(**WORLD_GLOBAL_LIGHT),
         light(ambient=(0x60, 0x60, 0x60), ambient_i=96, diffuse=(0x90, 0xC0, 0x90), diffuse_i=128),
         light(ambient=(0xC0, 0xC0, 0xFF), ambient_i=230, diffuse=(0xA0, 0xE0, 0xFF), diffuse_i=250),
         light(**DUSK_LIGHT)],
        [label()],
        [sky_record, night_record],
        [water_record],
        [wind(), wind(yaw=32, speed=40, gust=64)],
    ]
    square = [(-2560.0, -1024.0), (-1024.0, -1024.0), (-1024.0, 512.0), (-2560.0, 512.0)]
    locals_ = [((0, 1, 1, 1, 0, 0, 0, 1), 1536.0, 1536.0, 512, 1024),
               ((0, 2, 2, 2, 0, 0, 0, 0), 0.0, 0.0, 256, 0),
               ((1, 0, 3, 3, 0, 1, 0, 0), DUSK_CENTRE[0], DUSK_CENTRE[1], DUSK_INNER, DUSK_OUTER)]
    tags = [(1, 0, 0), (2, 1, 0), (3, 2, 0), (10, GLOBAL, 0)]
    return payload(tables, (0, 0, 0, 0, 0, 0, 0, WORLD_GLOBAL_WIND), 32, locals_, tags, [(1, square)])
