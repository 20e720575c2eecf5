#!/usr/bin/env python3
"""Writes the long constant tables whose numbers the game's data would give.

    genconsttables.py <output.cpp> <output.json>

The project has none of the game's data. This generator fixes placeholder
tables of the right shapes and counts once, from one fixed seed, so that
nothing in them is typed in and running it again gives the same files:

  - values the client's rules pin are exact: the energy table, the nine world
    rows, the always-included sealed-deck skills and the common list (skills
    0 and 2);
  - text ids are handed out from 3000 up, one per text, skipping the ids the
    client's code names itself (1630, 1631, 2073 to 2077, 31895, 31896,
    59835, 61774, 78987) and stopping below the band 99500 to 100297, where
    the client codes many texts itself (the options, the chat's time stamps,
    the account's security code, error texts: 99707 to 100287); the security
    table marks only the ids above those, 100288 to 100297 (server-side
    texts that the client never codes itself: a secured id is coded as 0, so
    a client text marked there would never show);
  - file ids are handed out from 2000000 up: the string files first (slot
    2000001 + language x 100 + file for the languages 0 to 10 and 17), then
    icons, maps and tiles;
  - skills: skill 0 and 2 belong to no profession, the pinned skills to
    their profession, the rest to professions 0 to 10 at random; the
    sealed-deck pools are drawn from each profession's skills (elite pools
    from its elite skills), never overlapping, never holding 3433;
  - attributes: professions 1 to 10 own four or five attributes each, the
    rest have profession 0, shuffled over the ids; a profession's primary
    attribute is its lowest id;
  - fonts: row (language slot x 3 + scale step) x 8 + font number, for the
    font languages 0, 1, 6, 7 and 8, scale steps 0 to 2 and font numbers 0
    to 7, holds {first file id, flags 0, cell width, height, range mask}; a
    font number's step-0 height is FONT_HEIGHTS[number], steps 1 and 2
    scale it by 14/12 and 16/12 (the interface grows with its fonts), the
    cell width is one and a half heights; bit i of the range mask is set
    when the entry has a glyph file for the i-th of the 13 character ranges,
    and those files have consecutive ids from the first, in range order: the
    local world's font files (tools/worldlib/fonts.py), font numbers 0 to 3
    of one face and 4 to 7 of another, each face's heights in rising order
    from FONT_FIRST_FILE; the random words drawn first stay drawn, so that
    the later ids do not move;
  - missions: rows of 31 words (124 bytes, MW_* below); class 0 to 5,
    category (the world) 0 to 5, region 0 to 19, every region type 0 to 21,
    a few of the flag bits the client's rules name, the unlock bit (1440
    none); world 2's rows name their holding faction (0, 1 or 4) and, for
    half of those of faction 4, a threshold 1 to 255; the local world's maps
    12 and 13 are pinned (WORLD_MISSIONS); the map files stand in a side
    table of the JSON copy; a chapter row's first word is its port, a map of
    the world of the chapter's index;
  - tables added later (country and region names, clock texts, composite
    textures, default costumes, profession models, voices and NPC texts, face
    and hair-style choices) are drawn after all the others, so that the
    earlier ids never move.

The JSON copy holds the ids the tests and the local world's writers need:
skills, professions, attributes, missions, the string files by language and
the sealed-deck pools.
"""

import json
import random
import struct
import sys

SEED = 0x7A11
SKILLS = 3433
MISSIONS = 877
EFFECTS = 2077
ATTRIBS = 51
EULA_VERSIONS = (17, 1, 23, 10, 0, 0, 0)
PROFESSIONS = 11
LANGUAGE_SLOTS = 18
STRING_FILES = 99
STRING_IDS = 100298
RESERVED_TEXTS = range(99500, STRING_IDS)
SECURED_TEXTS = range(100288, STRING_IDS)
# The text styles' colours: parchment, gold, pale blue, green, rose and
# greys, each legible on the world's dark interface art.
TEXT_STYLE_COLOURS = [0xE8E0CC, 0xFFE6A8, 0xD8E4F0, 0xC8F0C8, 0xF0D0D0, 0xFFFFFF, 0xE0D8F4, 0xF4E8B0,
                      0xF8F4EC, 0xB8E8F8, 0xFFD890, 0xD0D0D0, 0xF0F0F0, 0xFFEEC0, 0xC0E0FF]
PINNED_TEXTS = {1630, 1631, 2073, 2074, 2075, 2076, 2077, 31895, 31896, 59835, 61774, 78987}
STRING_LANGUAGES = list(range(11)) + [17]
FIRST_FILE = 2000000

ENERGY = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1]
WORLDS = [
    [1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216],
    [1, 4, 8, 1, 2, 512, 1, 2, 286, 190, 1536, 1440],
    [2, 16, 12, 4, 3, 512, 2, 2, 0, 0, 6144, 4608],
    [0, 4, 8, 2, 4, 512, 1, 2, 416, 256, 1632, 1280],
    [3, 16, 12, 4, 3, 512, 2, 2, 0, 0, 6144, 4608],
    [3, 4, 8, 2, 4, 512, 1, 2, 384, 0, 1664, 960],
    [4, 8, 16, 2, 4, 512, 2, 4, 0, 0, 4096, 3072],
    [1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216],
    [0, 4, 8, 2, 4, 512, 1, 2, 416, 256, 1632, 1280],
]
TILE_WORLDS = 7

FONT_LANGUAGES = [0, 1, 6, 7, 8]
FONT_STEPS = 3
FONT_NUMBERS = 8
FONT_HEIGHTS = [12, 10, 14, 18, 12, 10, 14, 18]
# The world's font files: a face for font numbers 0-3 and one for 4-7, each
# with files for the ranges of FONT_FACE_RANGES (bit i: the i-th range).
FONT_FIRST_FILE = 10101
FONT_FACE_NUMBERS = 4
FONT_FACE_RANGES = 0x1F


def font_height(number, step):
    return FONT_HEIGHTS[number] * (12 + 2 * step) // 12


def font_files(number, step):
    """(first file id, range mask) of a font number at a scale step."""
    face = number // FONT_FACE_NUMBERS
    heights = sorted({font_height(n, s) for n in range(FONT_FACE_NUMBERS) for s in range(FONT_STEPS)})
    per_height = bin(FONT_FACE_RANGES).count("1")
    at = (face * len(heights) + heights.index(font_height(number, step))) * per_height
    return FONT_FIRST_FILE + at, FONT_FACE_RANGES

# Sealed deck: profession -> (always-included, main pool, extra list sizes,
# elite pool, main share, elite share).
SEALED = {
    1: ([1], 102, [], 36, 17, 3),
    2: ([446, 3068], 102, [], 35, 19, 4),
    3: ([3433], 104, [], 35, 16, 4),
    4: ([115], 100, [5], 34, 20, 5),
    5: ([40], 101, [], 32, 20, 5),
    6: ([180], 107, [], 35, 20, 5),
    7: ([814], 69, [9, 5], 24, 17, 3),
    8: ([3433], 65, [19], 25, 16, 4),
    9: ([1584], 68, [], 15, 17, 3),
    10: ([1506], 67, [], 15, 17, 3),
}
COMMON = [0, 2]
COUNTRIES = 196
REGIONS = 61
COMPOSITE_BLITS = 8
COMPOSITE_BLIT_IDS = 6
COMPOSITE_TYPES = 20
COMPOSITE_COMPONENTS = 8
# Pixel formats once drawn for the composite textures (the draws stay so
# that the tables after them do not move): A8R8G8B8, X8R8G8B8, DXT1, DXT5.
COMPOSITE_FORMATS = [21, 22, 0x31545844, 0x35545844]
# The composite blit textures: skin 512 x 256 DXT1, armour 512 x 512 DXT5,
# emblem and cape 256 x 128 DXT5; ids 3 to 5 none (format 23).
COMPOSITE_DIMS = [[512, 256, 0x31545844], [512, 512, 0x35545844], [256, 128, 0x35545844],
                  [0, 0, 23], [0, 0, 23], [0, 0, 23]]
# The component each composite type paints (8: none).
COMPOSITE_TYPE_COMPONENT = [8, 8, 8, 3, 6, 4, 5, 7, 7, 7, 0, 0, 2, 2, 6, 3, 4, 2, 5, 1]
COMPOSITE_GRID = 8


def composite_grid_rect(left, top, right, bottom, w, h, fw, fh):
    """A rectangle drawn in a w x h texture placed in the fixed fw x fh one,
    its edges on the grid and at least one grid step wide."""
    g = COMPOSITE_GRID

    def span(a, b, drawn, fixed):
        lo = a * fixed // drawn // g * g
        hi = min(fixed, -(-(b * fixed // drawn) // g) * g)
        if hi - lo < g:
            lo = min(lo, fixed - g)
            hi = lo + g
        return lo, hi

    l, r = span(left, right, w, fw)
    t, b = span(top, bottom, h, fh)
    return [l, t, r, b]

# Skill row words the client reads.
W_ID, W_CAMPAIGN, W_ENERGY, W_TYPE, W_FLAGS, W_ACTIVATION, W_RECHARGE = 0, 1, 2, 3, 4, 5, 6
W_BYTES, W_LINKED, W_VALUES, W_EFFECTS, W_ICON, W_NAME, W_DESC = 10, 11, 12, 29, 35, 36, 37
W_AVAILABLE = 7
W_ADRENALINE = 8
SKILL_WORDS = 40


class Ids:
    def __init__(self):
        self.text = 3000
        self.file = FIRST_FILE + 10000

    def next_text(self):
        while self.text in PINNED_TEXTS:
            self.text += 1
        assert self.text < RESERVED_TEXTS.start
        self.text += 1
        return self.text - 1

    def next_file(self):
        self.file += 1
        return self.file


def string_file(slot, index):
    return FIRST_FILE + 1 + slot * 100 + index


def file_name(file_id):
    return [(file_id - 1) % 0xFF00 + 0x100, (file_id - 1) // 0xFF00 + 0x100, 0]


# segments, lifetime, texture file id, hue, saturation, value, alpha
STREAK_CLASSES = [
    (0, 0.0, 0, 0, 0, 0, 0), (128, 0.1, 0, 0, -100, 100, 32), (128, 0.1, 0, 0, -100, 100, 64),
    (128, 0.3, 0, 19, 0, -10, 128), (128, 0.3, 0, 6, 50, 10, 128), (128, 0.2, 9192, 35, 10, 30, 192),
    (128, 0.2, 9192, 0, 0, 0, 192), (128, 0.2, 85014, 91, 4, -7, 192), (128, 0.2, 85014, 39, 98, 0, 192),
    (128, 1.5, 9192, -120, -120, -120, 200), (128, 0.5, 0, 46, 20, 125, 100), (128, 1.0, 9192, -2, 120, 120, 128),
]

def rows(rng, ids, count, words, texts=(), files=()):
    out = []
    for _ in range(count):
        row = [rng.randrange(0, 1 << 16) for _ in range(words)]
        for w in texts:
            row[w] = ids.next_text()
        for w in files:
            row[w] = ids.next_file()
        out.append(row)
    return out


# The mission row: 31 words of 32 bits (124 bytes). Words no rule reads
# stay 0.
MISSION_ROW_WORDS = 31
MW_CLASS = 0           # 0 to 5
MW_CATEGORY = 1        # the world (chapter) index, 0 to 5
MW_REGION = 2          # picks the region's card and loading art
MW_REGION_TYPE = 3     # 0 to 21; also the map's display type
MW_FLAGS = 4
MW_FACTION_THRESHOLD = 5  # a contested location's bar for the guild value
MW_FACTION = 6         # the holding faction: 0, 1 or 4 (contested or none)
MW_PARTY_MAX = 7       # the largest party
MW_PARTY_HELD = 8      # of the largest party, places not open to players
MW_PLAYERS_MAX = 9     # the most players
MW_LABEL = 10          # non-zero: no map labels
MW_PARTY_LOW = 12      # the pair the party's size refusals name
MW_PARTY_HIGH = 13
MW_UNLOCK_BIT = 14     # MISSION_UNLOCK_NONE: none
MW_MAP_X = 15          # the world-map point, (0, 0) none
MW_MAP_Y = 16
MW_SUCCESSOR = 17      # stands for this row under MISSION_FLAG_SUCCESSOR
MW_OUTPOST_RECT = 18   # x0, y0, x1, y1 in the world minimap, outposts
MW_GAME_RECT = 22      # the same in game maps
MW_IMAGE_FILE = 26     # the map's own minimap image, 0 none
MW_ICON = 28           # the observe list's icon class
MW_NAME = 29
MW_DESC = 30
MISSION_UNLOCK_NONE = 1440
# The one world whose locations two factions hold.
FACTION_WORLD = 2
ELITES_OPEN_HIGH = 20
MISSION_FLAG_SUCCESSOR = 0x8000000
# The flag bits the client's rules name; a row has each with odds 1 in 6.
MISSION_FLAG_BITS = (0x20, 0x100, 0x400, 0x10000, 0x20000, 0x40000, 0x80000, 0x100000, 0x1000000, 0x4000000,
                     MISSION_FLAG_SUCCESSOR, 0x10000000)
# The local world's maps (tools/worldlib): the harbour (12), a town outpost
# (region type 1) of the first world, and the explorable shoals beyond it
# (13, region type 2). Neither is unlock-gated nor opens the territories;
# the harbour keeps elite skills open.
WORLD_MISSIONS = {
    12: {MW_CLASS: 0, MW_CATEGORY: 0, MW_REGION_TYPE: 1, MW_FLAGS: 0, MW_UNLOCK_BIT: MISSION_UNLOCK_NONE,
         MW_PARTY_HIGH: ELITES_OPEN_HIGH},
    13: {MW_CLASS: 0, MW_CATEGORY: 0, MW_REGION_TYPE: 2, MW_FLAGS: 0, MW_UNLOCK_BIT: MISSION_UNLOCK_NONE},
}


def fill_mission_row(rng, row, mid):
    """The words of a mission row that the first draws did not give."""
    row[MW_CLASS] = rng.randrange(0, 6)
    row[MW_CATEGORY] = rng.randrange(0, 6)
    row[MW_REGION_TYPE] = rng.randrange(0, 22)
    flags = 0
    for bit in MISSION_FLAG_BITS:
        if rng.randrange(0, 6) == 0:
            flags |= bit
    row[MW_FLAGS] = flags
    row[MW_PARTY_MAX] = rng.randrange(1, 13)
    row[MW_PARTY_HELD] = rng.randrange(0, row[MW_PARTY_MAX] + 1)
    row[MW_PLAYERS_MAX] = rng.randrange(1, 13)
    row[MW_LABEL] = 1 if rng.randrange(0, 8) == 0 else 0
    row[MW_PARTY_LOW] = rng.randrange(1, 9)
    row[MW_PARTY_HIGH] = rng.randrange(row[MW_PARTY_LOW], 13)
    row[MW_UNLOCK_BIT] = MISSION_UNLOCK_NONE if rng.randrange(0, 4) == 0 else rng.randrange(0, MISSION_UNLOCK_NONE)
    successor = rng.randrange(0, MISSIONS - 1)
    row[MW_SUCCESSOR] = successor + (successor >= mid)
    for rect in (MW_OUTPOST_RECT, MW_GAME_RECT):
        if rng.randrange(0, 2):
            x0, y0 = rng.randrange(0, 8000), rng.randrange(0, 8000)
            row[rect:rect + 4] = [x0, y0, x0 + rng.randrange(1, 192), y0 + rng.randrange(1, 192)]
    row[MW_ICON] = rng.randrange(0, 9)


def build():
    rng = random.Random(SEED)
    ids = Ids()
    t = {}

    t["fileId"] = [[string_file(slot, i) if slot in STRING_LANGUAGES else 0 for i in range(STRING_FILES)]
                   for slot in range(LANGUAGE_SLOTS)]
    bits = [0] * ((STRING_IDS + 31) // 32)
    for i in SECURED_TEXTS:
        bits[i // 32] |= 1 << (i % 32)
    t["security"] = bits

    # Attributes: four or five per profession, the rest profession 0, laid
    # out of profession order so that the sorted index matters.
    profs = []
    for prof in range(1, PROFESSIONS):
        profs += [prof] * (5 if prof <= 5 else 4)
    profs += [0] * (ATTRIBS - len(profs))
    rng.shuffle(profs)
    attrib = []
    for aid, prof in enumerate(profs):
        primary = 1 if prof and profs.index(prof) == aid else 0
        attrib.append([prof, aid, ids.next_text(), ids.next_text(), primary])
    t["attrib"] = attrib
    by_prof = {p: [a[1] for a in attrib if a[0] == p] for p in range(PROFESSIONS)}

    # Skills.
    pinned = {0: 0, 2: 0}
    for prof, spec in SEALED.items():
        for s in spec[0]:
            if s != SKILLS:
                pinned[s] = prof
    skills = []
    for sid in range(SKILLS):
        prof = pinned.get(sid, rng.randrange(0, PROFESSIONS))
        row = [0] * SKILL_WORDS
        row[W_ID] = sid
        row[W_CAMPAIGN] = rng.randrange(0, 5)
        row[W_ENERGY] = rng.randrange(0, 18)
        row[W_TYPE] = rng.randrange(0, 21)
        flags = 0
        for bit, chance in ((0x4, 0.05), (0x10, 0.1), (0x80000, 0.05), (0x800000, 0.1)):
            if rng.random() < chance:
                flags |= bit
        row[W_FLAGS] = flags
        row[W_ACTIVATION] = rng.choice([0, 250, 500, 750, 1000, 2000])
        row[W_RECHARGE] = rng.choice([0, 2, 4, 5, 8, 10, 12, 15, 20, 30, 45, 60])
        attr = rng.choice(by_prof[prof]) if prof and rng.random() < 0.8 else ATTRIBS
        klass = rng.randrange(0, 8)
        elite = 1 if prof and rng.random() < 0.15 else 0
        row[W_BYTES] = prof | attr << 8 | klass << 16 | elite << 24
        row[W_LINKED] = rng.randrange(0, SKILLS) if rng.random() < 0.05 else SKILLS
        for p in range(3):
            low = rng.randrange(0, 60)
            row[W_VALUES + 2 * p] = low
            row[W_VALUES + 2 * p + 1] = low + rng.randrange(0, 120)
        for e in range(6):
            row[W_EFFECTS + e] = rng.randrange(0, EFFECTS) if e < 2 and rng.random() < 0.5 else EFFECTS
        row[W_ICON] = ids.next_file()
        row[W_NAME] = ids.next_text()
        row[W_DESC] = ids.next_text()
        skills.append(row)
    t["skill"] = skills

    # Sealed-deck pools from each profession's own skills.
    taken = set(COMMON) | set(pinned)
    sealed = {}
    for prof, (fixed, main, extra, elite_n, main_share, elite_share) in SEALED.items():
        own = [s for s in range(SKILLS) if (skills[s][W_BYTES] & 0xFF) == prof and s not in taken]
        elites = [s for s in own if skills[s][W_BYTES] >> 24]
        plain = [s for s in own if not skills[s][W_BYTES] >> 24]
        assert len(elites) >= elite_n and len(plain) >= main + sum(extra), prof
        elite_pool = rng.sample(elites, elite_n)
        rest = rng.sample(plain, main + sum(extra))
        lists, at = [], main
        for n in extra:
            lists.append(rest[at:at + n])
            at += n
        sealed[prof] = {"fixed": fixed, "main": rest[:main], "extraA": lists[0] if lists else [],
                        "extraB": lists[1] if len(lists) > 1 else [], "elite": elite_pool,
                        "mainShare": main_share, "eliteShare": elite_share}
        taken |= set(elite_pool) | set(rest)
    t["sealed"] = sealed

    # Missions (maps): the row of 31 words (MW_* above). The draws of the
    # first layout stay drawn in their order (a spare draw, the region, two
    # spare draws, the map file, the minimap file, name, description, the
    # world-map point), so that no later id moves; the words it lacked, the
    # class among them (it drew no class 5), come from a generator of their
    # own. The map file is no word of the row: the side table keeps it (the
    # world's maps take theirs from the game server's map message).
    missions, mission_files = [], []
    row_rng = random.Random(SEED + 5)
    # A fifth of the rows raise the upper number to 20, the value under
    # which a region type 1 map keeps elite skills open; a generator of its
    # own, so that no other word moves.
    cap_rng = random.Random(SEED + 6)
    for mid in range(MISSIONS):
        rng.randrange(0, 5)
        region = rng.randrange(0, 20)
        rng.randrange(0, 8), rng.randrange(0, 16)
        map_file, image_file = ids.next_file(), ids.next_file()
        name, description = ids.next_text(), ids.next_text()
        x, y = rng.randrange(0, 8192), rng.randrange(0, 8192)
        row = [0] * MISSION_ROW_WORDS
        row[MW_REGION], row[MW_IMAGE_FILE] = region, image_file
        row[MW_NAME], row[MW_DESC], row[MW_MAP_X], row[MW_MAP_Y] = name, description, x, y
        fill_mission_row(row_rng, row, mid)
        if cap_rng.randrange(0, 5) == 0:
            row[MW_PARTY_HIGH] = ELITES_OPEN_HIGH
        missions.append(row)
        mission_files.append(map_file)
    # The locations of the world whose factions hold them: a generator of
    # its own, so that no other word moves.
    faction_rng = random.Random(SEED + 7)
    for row in missions:
        if row[MW_CATEGORY] != FACTION_WORLD:
            continue
        row[MW_FACTION] = faction_rng.choice((0, 1, 4))
        if row[MW_FACTION] == 4 and faction_rng.randrange(0, 2):
            row[MW_FACTION_THRESHOLD] = faction_rng.randrange(1, 256)
    for mid, words in WORLD_MISSIONS.items():
        for word, value in words.items():
            missions[mid][word] = value
    t["mission"] = missions
    t["missionFile"] = mission_files
    t["missionChapter"] = rows(rng, ids, 6, 5, texts=(0,))
    # A chapter's first word is its port: a map of the world of that index
    # (its text id stays drawn, so that no later id moves).
    port_rng = random.Random(SEED + 8)
    for chapter, row in enumerate(t["missionChapter"]):
        row[0] = port_rng.choice([mid for mid, m in enumerate(missions) if m[MW_CATEGORY] == chapter])
    world_missions = []
    for chapter in range(6):
        world_missions.append(sorted(rng.sample(range(1, MISSIONS), rng.randrange(10, 40))))
    t["worldMissions"] = world_missions
    t["missionGlobal"] = [rng.randrange(0, 1000) for _ in range(4)]

    t["font"] = rows(rng, ids, 120, 4, files=(0,))
    for i, row in enumerate(t["font"]):
        number, step = i % FONT_NUMBERS, i // FONT_NUMBERS % FONT_STEPS
        height = font_height(number, step)
        first, mask = font_files(number, step)
        row[0:4] = [first, 0, height * 3 // 2, height]
        row.append(mask)
    # Text styles: {font number, effect bits, red, green, blue}. The font
    # number is one of the frame system's eight (the font table's rows of
    # the language and scale step supply its face); no style has effects.
    # The colours are light ones of the local world's interface skin, which
    # sets light text on dark art (tools/worldlib/uiskin.py checks them);
    # the three words drawn for each style stay drawn, so later ids keep.
    t["textStyle"] = []
    for n in range(15):
        font, _effects, _color = rng.randrange(0, 120), rng.randrange(0, 1 << 32), rng.randrange(0, 1 << 32)
        color = TEXT_STYLE_COLOURS[n]
        t["textStyle"].append([font % FONT_NUMBERS, 0, color >> 16 & 0xFF, color >> 8 & 0xFF, color & 0xFF])
    # Store rows: id, category (byte 4, the second word's low byte), price,
    # name text.
    cats = [0, 1, 2, 4, 5, 9, 12]
    t["store"] = [[i + 1, rng.choice(cats), rng.randrange(100, 5000), ids.next_text()] for i in range(100)]
    t["chapterText"] = [[ids.next_text(), ids.next_text(), ids.next_text()] for _ in range(6)]
    # Hair and skin colour choices: per race and profession the female
    # first and count, then the male ones (the female list first).
    color_info = []
    for race in range(4):
        for prof in range(PROFESSIONS):
            entry = []
            for total in (243, 161):
                nf, nm = rng.randrange(1, 9), rng.randrange(1, 9)
                first = rng.randrange(0, total - nf - nm)
                entry += [first, nf, first + nf, nm]
            color_info.append(entry)
    t["colorInfo"] = color_info
    t["hairFlags"] = [rng.randrange(0, 1 << 16) for _ in range(243)]
    t["skinFlags"] = [rng.randrange(0, 1 << 16) for _ in range(161)]
    t["pvpItem"] = rows(rng, ids, 340, 9, texts=(1,))
    t["pvpUnlock"] = rows(rng, ids, 390, 10)
    t["itemAttribute"] = rows(rng, ids, 549, 2, texts=(0,))
    t["itemBook"] = rows(rng, ids, 33, 2, texts=(0,))
    t["itemColorMaterial"] = [[[rng.randrange(0, 256) for _ in range(5)] for _ in range(50)] for _ in range(14)]
    t["itemColor"] = [rng.randrange(0, 1 << 32) | 0xFF000000 for _ in range(14)]
    t["itemDescription"] = rows(rng, ids, 355, 2, texts=(0,))
    t["itemElement"] = rows(rng, ids, 41, 3, texts=(0,))
    # Word 2 is where the material storage shows the element: every one at
    # its own place, 0 to 40 (41 would be nowhere); word 1 bit 1 hides it.
    for e, row in enumerate(t["itemElement"]):
        row[2] = (e * 17) % 41
    t["itemFormula"] = rows(rng, ids, 1498, 4)
    t["itemStarter"] = [[[[rng.randrange(1, 1 << 16), rng.randrange(0, 4)] for _ in range(6)]
                         for _ in range(PROFESSIONS)] for _ in range(5)]
    t["title"] = [[i, ids.next_text()] for i in range(48)]
    t["hero"] = [[i, rng.randrange(1, 20), ids.next_file(), ids.next_text(), ids.next_text(), ids.next_file(), 0]
                 for i in range(38)]
    t["world"] = WORLDS
    tiles = []
    for w in range(TILE_WORLDS):
        cx, cy, px, py, _, sx, sy = WORLDS[w][1:8]
        tiles.append([[ids.next_file() for _ in range(cx * cy)], [ids.next_file() for _ in range(px * py)],
                      [ids.next_file() for _ in range(sx * sy)]])
    t["worldTiles"] = tiles
    t["glow"] = rows(rng, ids, 11, 4)
    t["npcBang"] = rows(rng, ids, 8, 4)
    t["effect"] = [[i, ids.next_file(), rng.randrange(0, 100), rng.randrange(0, 16)] for i in range(EFFECTS)]
    t["aura"] = rows(rng, ids, 44, 4, files=(0,))
    # {territory, current licence version, text id}: the version is what an
    # account's accepted version is compared with, so it is a number of its own
    # (none for the last three territories). The id it once held is still drawn
    # so that every later id stays where it was.
    t["eula"] = [[i, EULA_VERSIONS[i], (ids.next_text(), ids.next_text())[1]] for i in range(7)]
    credits = sorted([[rng.randrange(0, 12), ids.next_text(), ids.next_text(), 0, 0] for _ in range(209)],
                     key=lambda r: r[0])
    t["credits"] = credits
    t["feat"] = rows(rng, ids, 13, 4, texts=(0,))
    # Streak classes are the client's own numbers: {segments, lifetime as f32
    # bits, texture file id, hue | saturation << 8 | value << 16 | alpha << 24}.
    # The placeholder rows once drawn here are still drawn so that every later
    # id stays where it was.
    rows(rng, ids, 12, 4, texts=(0,))
    t["streak"] = [[n, struct.unpack("<I", struct.pack("<f", life))[0], tex,
                    (h & 0xFF) | (s & 0xFF) << 8 | (v & 0xFF) << 16 | a << 24]
                   for n, life, tex, h, s, v, a in STREAK_CLASSES]
    t["costumeBody"] = [{"record": [ids.next_text(), rng.randrange(0, 100)],
                         "files": [[ids.next_file() for _ in range(4)] for _ in range(PROFESSIONS)]}
                        for _ in range(23)]
    t["costumeHat"] = [{"record": [ids.next_text(), rng.randrange(0, 100)],
                        "files": [ids.next_file() for _ in range(PROFESSIONS)]} for _ in range(59)]

    # Programmer and tool tables: text ids, choice counts and file ids.
    t["keyInfo"] = [ids.next_text() for _ in range(170)]
    t["keyText"] = [ids.next_text() for _ in range(117)]
    t["month"] = [0] + [ids.next_text() for _ in range(12)] + [0] + [ids.next_text() for _ in range(12)]
    t["day"] = [ids.next_text() for _ in range(7)]
    t["unit"] = [ids.next_text() for _ in range(7)]
    t["charCondition"] = [ids.next_text() for _ in range(9)]
    t["charDamage"] = [[ids.next_text(), ids.next_text()] for _ in range(14)]
    t["charFaction"] = [ids.next_text() for _ in range(4)]
    t["charKind"] = [ids.next_text() for _ in range(12)]
    t["charKindSlaying"] = [ids.next_text() for _ in range(12)]
    t["charMedal"] = [0] + [ids.next_text() for _ in range(3)]
    t["charProfession"] = [ids.next_text() for _ in range(PROFESSIONS)]
    t["charProfessionAbbrev"] = [ids.next_text() for _ in range(PROFESSIONS)]
    t["profChapter"] = [0] + [1] * 6 + [2, 2, 3, 3]
    # Choice counts by kind, campaign, sex and profession 1..10; kinds 3 to
    # 6 have none.
    t["appearance"] = [[[[0 if 3 <= kind <= 6 else rng.randrange(1, 24) for _ in range(10)] for _ in range(2)]
                        for _ in range(3)] for kind in range(8)]
    fit_faces(t["appearance"][0])
    t["observeCategory"] = [ids.next_text() for _ in range(10)]
    t["ticket"] = [ids.next_text() for _ in range(32)]
    t["observeGame"] = [ids.next_text() for _ in range(103)]
    t["emblem"] = [ids.next_file() for _ in range(174)]
    t["capePattern"] = [ids.next_file() for _ in range(9)]
    t["capeShape"] = [ids.next_file() for _ in range(32)]
    t["colorName"] = [0] + [ids.next_text() for _ in range(7)]
    # Five-byte colour records: the guild colours by colour and brightness
    # (brightness in the first byte, rising), and those of the named colours.
    t["guildColor"] = [[[b * 16 + rng.randrange(0, 16)] + [rng.randrange(0, 256) for _ in range(4)]
                        for b in range(16)] for _ in range(16)]
    t["colorRecord"] = [[0] * 5] + [[rng.randrange(0, 256) for _ in range(5)] for _ in range(7)]

    # Drawn after every table above, so that their ids stay as they were.
    t["countryName"] = [ids.next_text() for _ in range(COUNTRIES)]
    t["regionName"] = [ids.next_text() for _ in range(REGIONS)]
    # Clock texts: hours and minutes; the same with the morning and the
    # afternoon marker.
    t["clockText"] = [ids.next_text() for _ in range(3)]
    # Composite textures: per blit id its width, height and pixel format;
    # the blits {blit id, first component, component count, flags}; the
    # component types {component or 8 for none, blit id or 6 for none,
    # flags}; per profession, sex, blit id and component a list of up to
    # three rectangles {left, top, right, bottom} inside the blit's size.
    # The sizes, formats and each type's component are the client's own
    # (COMPOSITE_DIMS, COMPOSITE_TYPE_COMPONENT); rectangles are drawn on
    # the older random sizes (so the draws, and every table after them,
    # stay as they were), then placed in the fixed ones on the 8-pixel grid,
    # which keeps them on whole DXT blocks at half resolution too.
    drawn = [[rng.choice([256, 512]), rng.choice([256, 512]), rng.choice(COMPOSITE_FORMATS)]
             for _ in range(COMPOSITE_BLIT_IDS)]
    t["compositeDims"] = [list(d) for d in COMPOSITE_DIMS]
    t["compositeBlit"] = [[b % COMPOSITE_BLIT_IDS, rng.randrange(0, 8), rng.randrange(1, 4), rng.randrange(0, 4)]
                          for b in range(COMPOSITE_BLITS)]
    t["compositeType"] = [[COMPOSITE_TYPE_COMPONENT[i], rng.randrange(0, COMPOSITE_BLIT_IDS + 1),
                           rng.randrange(0, 4)] for i in range(COMPOSITE_TYPES)]
    rects, index = [], []
    for prof in range(PROFESSIONS):
        for sex in range(2):
            for blit in range(COMPOSITE_BLIT_IDS):
                for comp in range(COMPOSITE_COMPONENTS):
                    n = rng.randrange(0, 4)
                    w, h = drawn[blit][0], drawn[blit][1]
                    fw, fh = COMPOSITE_DIMS[blit][0], COMPOSITE_DIMS[blit][1]
                    kept = []
                    for _ in range(n):
                        left, top = rng.randrange(0, w - 16), rng.randrange(0, h - 16)
                        right, bottom = rng.randrange(left + 16, w + 1), rng.randrange(top + 16, h + 1)
                        if fw and fh:
                            kept.append(composite_grid_rect(left, top, right, bottom, w, h, fw, fh))
                    index.append([len(rects), len(kept)])
                    rects.extend(kept)
    t["compositeRects"] = rects
    t["compositeRectIndex"] = index
    # Default costumes, one per profession: {body set 1..23, hat set 1..59}.
    t["costumeDefault"] = [[rng.randrange(1, 24), rng.randrange(1, 60)] for _ in range(PROFESSIONS)]
    # Looks and voices of professions 1 to 10: the body model of each sex,
    # the head model of each campaign's race and sex, the voice of each sex,
    # and two texts (a non-player character of the profession, its trainer).
    t["profModel"] = [[ids.next_file() for _ in range(2)] for _ in range(10)]
    t["profHead"] = [[[ids.next_file() for _ in range(2)] for _ in range(10)] for _ in range(3)]
    t["profVoice"] = [[ids.next_file() for _ in range(2)] for _ in range(10)]
    t["profNpcText"] = [[ids.next_text(), ids.next_text()] for _ in range(10)]
    # The appearance values a look may pick, by campaign, sex and profession,
    # as many as its appearance count (padded with 0 to CHOICE_SLOTS): faces
    # of the three campaigns take consecutive values, campaign 0 from 0 and
    # each later one after the earlier ones; hair styles of campaign 0 are
    # the choices themselves, the later campaigns' distinct styles below 64
    # in rising order.
    count = t["appearance"]
    faces, hairs = [], []
    for camp in range(3):
        face_c, hair_c = [], []
        for sex in range(2):
            face_s, hair_s = [], []
            for prof in range(10):
                n = count[0][camp][sex][prof]
                first = sum(count[0][c][sex][prof] for c in range(camp))
                face_s.append(pad(list(range(first, first + n))))
                n = count[2][camp][sex][prof]
                hair_s.append(pad(list(range(n)) if camp == 0 else sorted(rng.sample(range(64), n))))
            face_c.append(face_s)
            hair_c.append(hair_s)
        faces.append(face_c)
        hairs.append(hair_c)
    t["faceChoice"] = faces
    t["hairChoice"] = hairs

    # The player-skill mark (byte 28 of the row, word 7's low byte), drawn
    # from a generator of its own so that no earlier number moves: skills
    # 0 and 2 and the sealed-deck skills are player skills, most others
    # too, a few are the server's own.
    mark_rng = random.Random(SEED + 1)
    players = set(COMMON) | set(pinned)
    for pools in sealed.values():
        for key in ("main", "extraA", "extraB", "elite"):
            players |= set(pools[key])
    for sid, row in enumerate(skills):
        row[W_AVAILABLE] = 1 if sid in players or mark_rng.random() < 0.9 else 0

    fit_pvp_rows(t, ids)

    # Adrenaline costs (word 8's low 16 bits), from a generator of their own
    # so that no earlier number moves: most skills cost none, a few 25 to
    # 250 (strikes of 25 each).
    adrenaline_rng = random.Random(SEED + 3)
    for row in skills:
        if adrenaline_rng.random() < 0.15:
            row[W_ADRENALINE] = 25 * adrenaline_rng.randrange(1, 11)

    # The five-byte colour record (the adjustment values of a part texture)
    # of every hair and skin colour choice, beside their flags, from a
    # generator of their own so that no earlier number moves. A choice
    # shades the part's own colours: brightness about 0 (byte 128), contrast,
    # saturation and value about 1 (bytes 64, 64, 128) and the hue turned a
    # little either way (byte 0 is no turn). Bytes drawn over their whole
    # range turned a skin into a near black green or a glaring one.
    color_rng = random.Random(SEED + 4)

    def colour_record():
        return [color_rng.randrange(112, 145), color_rng.randrange(52, 77),
                color_rng.randrange(-12, 13) % 256, color_rng.randrange(44, 85), color_rng.randrange(100, 149)]
    t["hairColorRecord"] = [colour_record() for _ in t["hairFlags"]]
    t["skinColorRecord"] = [colour_record() for _ in t["skinFlags"]]

    # An aura's model file is its row's second word, as the client reads it;
    # the file was drawn into the first. Swapping the two moves no number.
    for row in t["aura"]:
        row[0], row[1] = row[1], row[0]
    # An NPC marker row names three model files (the definition's flags pick
    # one); they are handed out after every other file so that none moves.
    for row in t["npcBang"]:
        row[0:3] = [ids.next_file() for _ in range(3)]
    # An effect's alternative model (0: none) is a file of its own, for about
    # one effect in eleven; drawn number 1 to 9 picks them, and the files come
    # last for the same reason.
    for row in t["effect"]:
        row[2] = ids.next_file() if 0 < row[2] < 10 else 0
    return t


# Modifier words of the PvP item rows: the PvP code (its argument an
# attribute, 51 none), the fallback code 1, and the list's terminator.
PVP_CODE, PVP_FALLBACK, CODE_TERMINATOR = 633, 1, 0xC0000000


def code_word(code, arg, low=0):
    return (code & 0x3FF) << 20 | (arg & 0x3FF) << 8 | (low & 0xFF)


def fit_pvp_rows(t, ids):
    """Gives the PvP item and unlock rows the words the client reads, from a
    generator of their own and with their name texts drawn last, so that no
    earlier number moves. Item rows: 0 file (row 0: none), 1 name text, 2
    item type, 4 profession (11 any), 5 chapter, 6 item flags, 7 and 8 up
    to two modifier words ending early at a terminator. Unlock rows: 0 valid
    (row 0: none), 1 name text, 2 upgrade type, 3 chapter, 4 kind mask (the
    item flags), 5 hidden bit, 6 profession, 7 order, 8 default word count
    (none yet)."""
    prng = random.Random(SEED + 2)
    for index, row in enumerate(t["pvpItem"]):
        row[2] = prng.randrange(0, 46)
        row[4] = prng.choice([11, 11, prng.randrange(1, 11)])
        row[5] = prng.randrange(0, 6)
        pvp = code_word(PVP_CODE, prng.randrange(0, 52), prng.randrange(0, 256))
        fallback = code_word(PVP_FALLBACK, prng.randrange(0, 52), prng.randrange(0, 256))
        row[7:9] = prng.choice([[CODE_TERMINATOR, 0], [pvp, CODE_TERMINATOR], [fallback, pvp],
                                [fallback, CODE_TERMINATOR], [pvp, fallback]])
        if index == 0:
            row[0] = 0
    for index, row in enumerate(t["pvpUnlock"]):
        row[1] = ids.next_text()
        row[2] = prng.choice([0, 37, 38, 39, 40, 41, prng.randrange(0, 46)])
        row[3] = prng.randrange(0, 6)
        row[4] = prng.choice([0x10000, 0x100000, 0x4000000])
        row[5] = 1 if prng.random() < 0.1 else 0
        row[6] = prng.choice([11, 11, prng.randrange(1, 11)])
        row[7] = prng.randrange(0, 1000)
        row[8] = 0
        if index == 0:
            row[0] = 0


CHOICE_SLOTS = 24
# The faces of all campaigns share one 5-bit field of the appearance word.
FACE_VALUES = 32


def fit_faces(faces):
    """Scales down, in place, the face counts by campaign, sex and profession
    of each look whose campaigns together hold more than FACE_VALUES faces;
    every campaign keeps at least one. Draws nothing, so the tables drawn
    later stay as they were."""
    for sex in range(2):
        for prof in range(10):
            counts = [faces[camp][sex][prof] for camp in range(3)]
            total = sum(counts)
            if total > FACE_VALUES:
                for camp in range(3):
                    faces[camp][sex][prof] = max(1, counts[camp] * FACE_VALUES // total)
            assert sum(faces[camp][sex][prof] for camp in range(3)) <= FACE_VALUES


def pad(values):
    assert len(values) <= CHOICE_SLOTS
    return values + [0] * (CHOICE_SLOTS - len(values))


def c_rows(name, table, ctype="uint32_t"):
    dims = []
    probe = table
    while isinstance(probe, list):
        dims.append(len(probe))
        probe = probe[0] if probe else 0

    def flat(x):
        if isinstance(x, list):
            return ", ".join(flat(v) for v in x) if not isinstance(x[0], list) else \
                ",\n    ".join("{" + flat(v) + "}" for v in x)
        return str(x)

    inner = table
    body = flat(inner)
    decl = "".join("[%d]" % d for d in dims)
    return "const %s %s%s = {\n    %s\n};\n" % (ctype, name, decl, body)


def write_cpp(t, path):
    out = ["// Written by tools/genconsttables.py; do not edit.",
           "#include \"const/constdataint.h\"", ""]
    out.append(c_rows("s_fileIdNumbers", t["fileId"]))
    out.append(c_rows("s_securityBits", t["security"]))
    out.append(c_rows("s_attribRows", t["attrib"]))
    out.append(c_rows("s_skillRows", t["skill"]))
    for prof in range(1, 11):
        s = t["sealed"][prof]
        for key in ("fixed", "main", "extraA", "extraB", "elite"):
            values = s[key] or [0]
            out.append(c_rows("s_sealed%d_%s" % (prof, key), values))
    sealed_rows = []
    for prof in range(1, 11):
        s = t["sealed"][prof]
        names = ["s_sealed%d_%s" % (prof, k) for k in ("fixed", "main", "extraA", "extraB", "elite")]
        sealed_rows.append("    {%s, %d, %s, %d, %s, %d, %s, %d, %s, %d, %d, %d}," % (
            names[0], len(s["fixed"]), names[1], len(s["main"]), names[2], len(s["extraA"]),
            names[3], len(s["extraB"]), names[4], len(s["elite"]), s["mainShare"], s["eliteShare"]))
    out.append("const ConstSealedPools s_sealedPools[10] = {\n" + "\n".join(sealed_rows) + "\n};\n")
    out.append(c_rows("s_missionRows", t["mission"]))
    out.append(c_rows("s_missionChapterRows", t["missionChapter"]))
    wm = t["worldMissions"]
    for i, lst in enumerate(wm):
        out.append(c_rows("s_worldMissions%d" % i, lst))
    out.append("const ConstWorldMissions s_worldMissionRows[6] = {\n" + "\n".join(
        "    {%d, s_worldMissions%d}," % (len(lst), i) for i, lst in enumerate(wm)) + "\n};\n")
    out.append(c_rows("s_missionGlobal", t["missionGlobal"]))
    for key in ("font", "textStyle", "store", "chapterText", "colorInfo", "hairFlags", "skinFlags", "pvpItem",
                "pvpUnlock", "itemAttribute", "itemBook", "itemColor", "itemDescription", "itemElement",
                "itemFormula", "itemStarter", "title", "hero", "glow", "npcBang", "effect", "aura", "eula",
                "credits", "feat", "streak", "keyInfo", "keyText", "month", "day", "unit", "charCondition",
                "charDamage", "charFaction", "charKind", "charKindSlaying", "charMedal", "charProfession",
                "charProfessionAbbrev", "profChapter", "appearance", "observeCategory", "ticket", "observeGame",
                "emblem", "capePattern", "capeShape", "colorName"):
        out.append(c_rows("s_%sRows" % key, t[key]))
    for key in ("countryName", "regionName", "clockText", "compositeDims", "compositeBlit", "compositeType",
                "compositeRects", "compositeRectIndex", "costumeDefault", "profModel", "profHead", "profVoice",
                "profNpcText", "faceChoice", "hairChoice"):
        out.append(c_rows("s_%sRows" % key, t[key]))
    out.append(c_rows("s_itemColorMaterialRows", t["itemColorMaterial"], "uint8_t"))
    out.append(c_rows("s_guildColorRows", t["guildColor"], "uint8_t"))
    out.append(c_rows("s_colorRecordRows", t["colorRecord"], "uint8_t"))
    out.append(c_rows("s_hairColorRecordRows", t["hairColorRecord"], "uint8_t"))
    out.append(c_rows("s_skinColorRecordRows", t["skinColorRecord"], "uint8_t"))
    tile_names = []
    for w, layers in enumerate(t["worldTiles"]):
        for layer, files in enumerate(layers):
            name = "s_tiles%d_%d" % (w, layer)
            out.append(c_rows(name, files))
            tile_names.append((w, layer, name, len(files)))
    out.append("const ConstTileFiles s_worldTileRows[%d][3] = {\n" % TILE_WORLDS + "\n".join(
        "    {" + ", ".join("{%s, %d}" % (n, c) for (w2, _, n, c) in tile_names if w2 == w) + "},"
        for w in range(TILE_WORLDS)) + "\n};\n")
    out.append(c_rows("s_costumeBodyRecords", [c["record"] for c in t["costumeBody"]]))
    out.append(c_rows("s_costumeBodyFiles", [c["files"] for c in t["costumeBody"]]))
    out.append(c_rows("s_costumeHatRecords", [c["record"] for c in t["costumeHat"]]))
    out.append(c_rows("s_costumeHatFiles", [c["files"] for c in t["costumeHat"]]))
    with open(path, "w") as f:
        f.write("\n".join(out))


def write_json(t, path):
    skills = [{"id": r[W_ID], "profession": r[W_BYTES] & 0xFF, "attribute": (r[W_BYTES] >> 8) & 0xFF,
               "type": r[W_TYPE], "campaign": r[W_CAMPAIGN], "elite": r[W_BYTES] >> 24, "player": r[W_AVAILABLE] & 0xFF, "icon": r[W_ICON], "name": r[W_NAME],
               "description": r[W_DESC]} for r in t["skill"]]
    missions = [{"id": i, "class": r[MW_CLASS], "category": r[MW_CATEGORY], "region": r[MW_REGION],
                 "regionType": r[MW_REGION_TYPE], "flags": r[MW_FLAGS], "unlockBit": r[MW_UNLOCK_BIT],
                 "file": t["missionFile"][i], "name": r[MW_NAME], "description": r[MW_DESC]}
                for i, r in enumerate(t["mission"])]
    attributes = [{"id": r[1], "profession": r[0], "name": r[2], "description": r[3], "primary": r[4]}
                  for r in t["attrib"]]
    data = {
        "seed": SEED,
        "stringFiles": {str(slot): t["fileId"][slot] for slot in STRING_LANGUAGES},
        "professions": list(range(1, 11)),
        "attributes": attributes,
        "skills": skills,
        "missions": missions,
        "sealed": {str(k): v for k, v in t["sealed"].items()},
        "sealedCommon": COMMON,
        "professionNames": t["charProfession"],
        "keyTexts": t["keyText"],
        "fonts": [{"language": FONT_LANGUAGES[i // (FONT_NUMBERS * FONT_STEPS)],
                   "step": i // FONT_NUMBERS % FONT_STEPS, "font": i % FONT_NUMBERS,
                   "flags": r[1], "width": r[2], "height": r[3], "file": r[0], "ranges": r[4]}
                  for i, r in enumerate(t["font"])],
    }
    with open(path, "w") as f:
        json.dump(data, f, indent=0, sort_keys=True)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    t = build()
    write_cpp(t, argv[1])
    write_json(t, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
