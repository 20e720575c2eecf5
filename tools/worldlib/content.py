"""What the local world holds: the one list of its content, its account,
and the ids everything goes by.

Each entry names the base id it is stored under, a name for the listing,
the writer that makes its bytes (one per format, in writers.py) and the
base ids it needs. Base ids come from the start-up manifest
(tools/mkmanifests.py: 10001 on, and the ids start-up opens by itself), so a
start fetches them; the other ids of that manifest are not in the world's
table and a start passes them by. A
file's id is its base id plus FILE_ID_OFFSET: the first stored version.
Later formats add their writer and their entries here."""

from . import amatwriter, amet, ddswriter, fonts, gamedata, modelworld, sndprofiles, sndwriter, uiart, uiforms, writers

FILE_ID_OFFSET = 1000000

# The dependency table's own file id.
TABLE_FILE_ID = 4097 + FILE_ID_OFFSET

# (base id, name, writer, base ids it needs)
CONTENT = [
    (10001, "strings-english", writers.strings_english, [10002]),
    (10002, "startup-picture", writers.startup_picture, []),
    (10003, "key-bindings", writers.key_bindings, []),
    (10061, "sky-cube-map", ddswriter.sky_cube, []),
    (10062, "cobble-texture", ddswriter.cobble_texture, []),
    (175191, "sound-reverb", sndprofiles.reverb, []),
    (175192, "sound-categories", sndprofiles.categories, []),
]
# Models: the pregame's stage and a prop, with the files they need.
CONTENT += modelworld.content()

# The game: its map and demo character (gamedata.py), and the English string
# files that name them, under the names the client's text tables give.
GAME = gamedata.Game()
# The root's dialog texts join the game's.
assert not set(uiforms.TEXTS) & set(GAME.texts), sorted(set(uiforms.TEXTS) & set(GAME.texts))
GAME.texts.update(uiforms.TEXTS)
# The loading screen's texts and art (loadingart.py).
from . import loadingart  # noqa: E402
assert not set(loadingart.TEXTS) & set(GAME.texts), sorted(set(loadingart.TEXTS) & set(GAME.texts))
GAME.texts.update(loadingart.TEXTS)
# The login screen's and character select's texts (loginforms.py).
from . import loginforms  # noqa: E402
assert not set(loginforms.TEXTS) & set(GAME.texts), sorted(set(loginforms.TEXTS) & set(GAME.texts))
GAME.texts.update(loginforms.TEXTS)
# The licence text of the world's territory, under the string id the
# client's licence table names for it (roadaccounts.py).
from . import roadaccounts  # noqa: E402
assert roadaccounts.licence_text_id() not in GAME.texts
GAME.texts[roadaccounts.licence_text_id()] = roadaccounts.LICENCE_TEXT
# The game view's window titles (gameforms.py).
from . import gameforms  # noqa: E402
assert not set(gameforms.TEXTS) & set(GAME.texts), sorted(set(gameforms.TEXTS) & set(GAME.texts))
GAME.texts.update(gameforms.TEXTS)
# The chat window's texts (chatforms.py).
from . import chatforms  # noqa: E402
assert not set(chatforms.TEXTS) & set(GAME.texts), sorted(set(chatforms.TEXTS) & set(GAME.texts))
GAME.texts.update(chatforms.TEXTS)
CONTENT += [(base_id, name, writer, []) for base_id, name, writer in loadingart.writers()]
CONTENT += [(base_id, "strings-english-%d" % base_id, (lambda data=data: data), [])
            for base_id, data in GAME.english_files()]

# The surfaces' textures: stone, leaf, glass, banner, water (surfaces.py).
from . import surfaces  # noqa: E402
CONTENT += [(base_id, name, writer, []) for base_id, name, writer in surfaces.writers()]

# The world map's sky, clouds and sun (skyart.py).
from . import skyart  # noqa: E402
CONTENT += [(base_id, name, writer, []) for base_id, name, writer in skyart.writers()]

# The shores' foam (foam.py).
from . import foam  # noqa: E402
CONTENT += [(10201, "texture-foam", foam.foam_texture, [])]

# The characters' overhead bar and the pointer over the selected one, under
# the ids the client's agent view loads them by.
CHARACTER_BAR_ART = [95099, 104587]
CONTENT += [(95099, "character-bar", lambda: ddswriter.white_texture(64, 16), []),
            (104587, "character-bar-pointer", lambda: ddswriter.white_texture(16, 16), [])]

# The art of the game's looks (uiart.py).
CONTENT += [(base_id, name, writer, []) for base_id, name, writer in uiart.writers()]

# The root's form file and art (uiforms.py).
CONTENT += [(base_id, name, writer, []) for base_id, name, writer in uiforms.writers()]

# Material files (amatwriter.py): ground, water and a skin.
CONTENT += [(base_id, name, writer, []) for base_id, name, writer in amatwriter.writers()]

# The model effects file (amet.py), which the client reads at every start.
CONTENT += [(amet.FILE_ID, "effects", amet.world, [])]

# Sounds (sndwriter.py): the pregame script and its music, a long ambience,
# the card carousel's sounds and a whisper.
CONTENT += [(base_id, name, writer, []) for base_id, name, writer in sndwriter.writers()]
# The map's ambient sounds (shoresound.py).
from . import shoresound  # noqa: E402
CONTENT += [(base_id, name, writer, []) for base_id, name, writer in shoresound.writers()]

# Fonts (fonts.py): glyph range files of two faces at the font table's
# heights, and a fixed-advance test font.
CONTENT += fonts.content()

# The props the world's map places (propsworld.py): a house, a tree, a rock.
from . import propsworld  # noqa: E402
CONTENT += propsworld.content()

# The tiles the world's terrain names (terraintiles.py): grass, rock, earth.
from . import terraintiles  # noqa: E402
CONTENT += terraintiles.content()
# The small plants the world's ground cover grows (plantsworld.py).
from . import plantsworld  # noqa: E402
CONTENT += plantsworld.content()

# The character composites' data file and parts (compositeworld.py).
from . import compositeworld  # noqa: E402
CONTENT += compositeworld.content()
# The composed characters' sequences (charseqworld.py): the composite
# skeleton's file is written there, combining them, and fetches them.
from . import charseqworld  # noqa: E402
CONTENT = charseqworld.combined(CONTENT, compositeworld.SKELETON) + charseqworld.content()

# The NPCs' class model and skins (npcworld.py), fetched with the map.
from . import npcworld  # noqa: E402
CONTENT += npcworld.content()

# The far waymarkers the world's map places in a row (farprops.py),
# with the map's manifest.
from . import farprops  # noqa: E402
CONTENT += farprops.content()

# The projectile the demo character's skill launches (castworld.py).
from . import castworld  # noqa: E402
CONTENT += castworld.content()

# The world's map (mapwriter.py), stored in the Stripped stage the client
# converts once.
from . import mapwriter  # noqa: E402
# It needs its props' models: the conversion derives the props' collision
# from them.
CONTENT += [(mapwriter.WORLD_MAP_BASE, "world-map", mapwriter.world_map_stored,
             [propsworld.HOUSE, propsworld.TREE, propsworld.ROCK] + [m[1] for m in plantsworld.MODELS])]
assert mapwriter.WORLD_FILE_ID_OFFSET == FILE_ID_OFFSET

# Each base id is one file: two writers under one id would store one file
# and list the other's size.
_ids = [entry[0] for entry in CONTENT]
assert len(set(_ids)) == len(_ids), sorted(i for i in set(_ids) if _ids.count(i) > 1)

DEMO_EMAIL = "demo@tarnhollow.test"
DEMO_PASSWORD = "lantern"
DEMO_CHARACTERS = ["Aldis Fen", "Mara Quill"]

# The map the world's game server puts the player on: its id, kind (0 an
# outpost), district and language, the file id of its map file, and the base
# ids of its manifest (files the world holds).
WORLD_MAP = {"map": 12, "map_kind": 0, "map_district": 3, "map_lang": 0, "map_mapfile": 10002 + FILE_ID_OFFSET,
             "map_manifest": [10002, 10003],
             # The mission's local player is the demo character's player.
             "map_player": gamedata.PLAYER}
# The game server's map is the world's map file.
WORLD_MAP["map_mapfile"] = mapwriter.WORLD_MAP_BASE + FILE_ID_OFFSET
WORLD_MAP["map_manifest"] = WORLD_MAP["map_manifest"] + [mapwriter.WORLD_MAP_BASE]
# Travel fetches the terrain's tiles with the map: the terrain opens them as
# it loads.
WORLD_MAP["map_manifest"] = WORLD_MAP["map_manifest"] + [base_id for base_id, _, _ in terraintiles.TILES]
# The map's conversion, when start-up fetches it, opens the tiles too: they
# are its dependencies, fetched before it.
next(entry for entry in CONTENT if entry[0] == mapwriter.WORLD_MAP_BASE)[3].extend(
    base_id for base_id, _, _ in terraintiles.TILES)
# The props' models come with the map's manifest: the start-up manifest
# does not name them.
WORLD_MAP["map_manifest"] = WORLD_MAP["map_manifest"] + [propsworld.HOUSE, propsworld.TREE, propsworld.ROCK]
# The ground cover's plants likewise: the zones read their models' sizes as
# the map loads.
WORLD_MAP["map_manifest"] = WORLD_MAP["map_manifest"] + [m[1] for m in plantsworld.MODELS]
# The pen's model (propsworld.PEN) is the map's dependency, as the other
# props' models are, and comes with its manifest.
for _entry in CONTENT:
    if _entry[0] == mapwriter.WORLD_MAP_BASE:
        _entry[3].append(propsworld.PEN)
WORLD_MAP["map_manifest"] = WORLD_MAP["map_manifest"] + [propsworld.PEN]
# The far waymarkers come with the map as its other props' models do,
# and its conversion needs them likewise.
WORLD_MAP["map_manifest"] = WORLD_MAP["map_manifest"] + [farprops.MARKER]
next(entry for entry in CONTENT if entry[0] == mapwriter.WORLD_MAP_BASE)[3].append(farprops.MARKER)
# The agent view takes the characters' bar art as the map's agents start.
WORLD_MAP["map_manifest"] = WORLD_MAP["map_manifest"] + CHARACTER_BAR_ART
# The NPCs' class model and skins come with the map (npcworld.py).
WORLD_MAP["map_manifest"] = WORLD_MAP["map_manifest"] + npcworld.base_ids()

# The scripted fight's models and sounds (fightworld.py): the chest, the
# items, the drop, glow, aura, hit and sheathed models, the items' sounds.
# They come with the map: an aura shows only once its file is loaded, and
# the harbour's gadgets and ground items stand there from the start.
from . import fightworld  # noqa: E402
CONTENT += fightworld.content()
WORLD_MAP["map_manifest"] = WORLD_MAP["map_manifest"] + fightworld.base_ids()
# The demo character's items' models (itemworld.py): a ground item shows
# from the start.
from . import itemworld  # noqa: E402
CONTENT += itemworld.content()
WORLD_MAP["map_manifest"] = WORLD_MAP["map_manifest"] + itemworld.base_ids()
# The marks walking leaves on the ground (groundfx.py).
from . import groundfx  # noqa: E402
CONTENT += groundfx.content()
WORLD_MAP["map_manifest"] = WORLD_MAP["map_manifest"] + groundfx.base_ids()
_ids = [entry[0] for entry in CONTENT]
assert len(set(_ids)) == len(_ids), sorted(i for i in set(_ids) if _ids.count(i) > 1)
