"""The world's game: its map, the demo character's profession, attributes
and skill bar, and the English string files that name them. The ids come
from the constant tables' JSON copy (tools/genconsttables.py writes it; the
client is built with the same tables), never from the client's code.

The world folder gets game.txt, read by the world's game server and the
tests: one "key value..." line each (numbers in decimal)."""

import json
import os
import sys
import tempfile

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)

import genconsttables  # noqa: E402
import genkeybindings  # noqa: E402
import mkstringfile  # noqa: E402

# The NPCs' class models and skins (npcworld.py).
from . import npcworld  # noqa: E402

STRINGS_PER_FILE = 1024
ENGLISH = "0"

# The world's one map and its name.
MAP = 12
MAP_NAME = "Lanternmere Harbour"
# The explorable map beyond the harbour, where skills are used: the game
# server puts the demo character there when told to (tools/world serve
# --explorable), on the harbour's map file.
GAME_MAP = 13
GAME_MAP_NAME = "Gullwrack Shoals"
# The demo character (the first of the account's) when it enters the map.
PROFESSION = 3
SECONDARY = 0
PLAYER = 3
AGENT = 7
SKILLBAR = 8
ATTRIB_LEVELS = [12, 9, 6, 3, 1]

# The demo character's inventory: (item id, type, flags, English name, bag
# and slot: "bag0 n" a slot of the basic bag in bag slot 0, "equip n" an
# equipment slot, "ground" no bag). Item 10 forms the basic bag itself.
ITEMS = [
    (10, 3, 0, "Oilcloth Satchel", "none"),
    (11, 9, 0, "Tin Lantern", "bag0 0"),
    (12, 2, 0, "Driftwood Staff", "equip 0"),
    (13, 12, 0, "Harbour Buckler", "equip 1"),
    (14, 43, 0, "Tide Almanac", "bag0 3"),
    (15, 9, 0, "Salt Lamp Wick", "ground"),
]
# The characters around the demo character when it enters: the account's
# second character as another player, the world's NPCs (agent, NPC id,
# level, English name, named from the string file), a hero and a pet.
SECOND_PLAYER = 4
SECOND_AGENT = 8
CLERK = 14  # the agent of the guild clerk
NPCS = [(2, 101, 5, "Harbour Warden"), (3, 102, 3, "Net Mender"),
        # The guild clerk stands by the harbour office.
        (CLERK, 103, 4, "Guild Clerk"),
        # The keeper of the account storage, who stands in the mender's quarter.
        (15, 104, 4, "Vault Keeper")]
HERO = (1, 9, 6)  # hero id, agent, level
PET = (10, "Brine")  # agent, name; the demo character owns it
# The map's start point, where the game server places the demo character:
# in the global environment, near the map's north-west corner, so that the
# game view's camera (which looks north) sees two ordinary trees and the
# landmark tree standing before the map's far edge and the haze beyond it.
START = (-2200.0, 1500.0)
# The demo character's quest when it enters: id, map, marker x and y, flags;
# its English name and description; the mission's objectives (id, English
# text); a marker of the map (id, x, y, kind, English name); and the explored
# part of the map's cell grid: cells across and down, then the explored
# rectangle (first column and row, end column and row).
QUEST = (21, GAME_MAP, 900.0, -450.0, 0x4)
QUEST_TEXTS = ("Lights of the Shoals", "Carry the tin lantern to the far buoy.")
OBJECTIVES = [(1, "Light the harbour lamp"), (2, "Reach the far buoy")]
MARKER = (3, 1200.0, 800.0, 2, "Far Buoy")
EXPLORED = (96, 48, (5, 3, 70, 40))
# Sent after 426: its data file is one of the archive's.
LATE_ITEM = (16, 9, 0, "Signal Flare", "late 1")
GOLD = 750
# What the server tells the demo character on entry: its stats (experience,
# faction points, level ...), a title with one tier, the harbour warden's
# greeting as a chat line, a hint, and the warden's vendor window when the
# character talks to it.
STATS = [1400, 120, 0, 45, 0, 0, 0, 0, 0, 6, 0, 0, 0, 2, 5]
TITLE = (4, 2, 30)  # title id, its tier, points
TITLE_TIER_NAME = "Keeper of the Lamps"
GREETING = "Fair winds, lamplighter. The tide is kind tonight."
# The string file's form of it: the server fills in the name.
GREETING_NAME = "lamplighter"
GREETING_FORM = GREETING.replace(GREETING_NAME, "%str1%")
HINT = (77, "Speak with the warden to trade.")  # hint id, text
# The subtitle of the cut-scene the server plays on arrival.
CINE_SUBTITLE = "The harbour lamps wake one by one."
MERCHANT = 2  # the agent of the harbour warden
# The demo account's friend list as the authentication server gives it:
# friend name, category (1 a friend, 2 ignored), online status (0 to 3) and
# the character the player plays.
FRIENDS = [("Marlo", 1, 2, "Tamsin"), ("Grisk", 2, 1, "Vessa")]


def constant_ids():
    """The constant tables' JSON copy, as the build writes it."""
    with tempfile.TemporaryDirectory(prefix="world-const-") as folder:
        cpp, copy = os.path.join(folder, "tables.cpp"), os.path.join(folder, "tables.json")
        genconsttables.main(["genconsttables.py", cpp, copy])
        with open(copy, encoding="utf-8") as f:
            return json.load(f)


class Game:
    def __init__(self):
        ids = constant_ids()
        self.map = MAP
        self.map_name_text = ids["missions"][MAP]["name"]
        self.game_map_name_text = ids["missions"][GAME_MAP]["name"]
        self.profession = PROFESSION
        self.profession_text = ids["professionNames"][PROFESSION]
        own = [a for a in ids["attributes"] if a["profession"] == PROFESSION]
        self.attributes = [(a["id"], level) for a, level in zip(own, ATTRIB_LEVELS)]
        skills = [s for s in ids["skills"] if s["profession"] == PROFESSION and not s["elite"]]
        # The first slot holds a skill every account may use from the bar:
        # of the first campaign, of a type the bar uses.
        usable = next(s for s in skills if s["campaign"] == 0 and s["type"] not in (0, 17))
        skills = [usable] + [s for s in skills if s is not usable]
        self.skills = [s["id"] for s in skills[:SKILLBAR]]
        names = {s["id"]: s["name"] for s in skills}
        # The world's own English texts, by string id.
        self.texts = {self.map_name_text: MAP_NAME, self.profession_text: "Lamplighter",
                      self.game_map_name_text: GAME_MAP_NAME}
        for n, skill in enumerate(self.skills):
            self.texts[names[skill]] = "Lantern Rite %d" % (n + 1)
        # What the deck builder and the tooltips say of the bar's skills:
        # their descriptions and the names of the attributes they rest on.
        rows = {s["id"]: s for s in skills}
        attribute_names = {a["id"]: a["name"] for a in ids["attributes"]}
        for n, skill in enumerate(self.skills):
            self.texts[rows[skill]["description"]] = "Kindles lantern rite %d for those nearby." % (n + 1)
        lores = sorted({rows[skill]["attribute"] for skill in self.skills if rows[skill]["attribute"] in attribute_names})
        for n, attribute in enumerate(lores):
            self.texts.setdefault(attribute_names[attribute], "Lantern Lore %d" % (n + 1))
        # The function keys' names: the start menu's rows and the windows'
        # title bars name the keys bound to them.
        for n, key in enumerate(genkeybindings.FUNCTION_KEYS):
            self.texts[ids["keyTexts"][key]] = "F%d" % (n + 1)
        self.string_files = ids["stringFiles"][ENGLISH]
        # Item names: the unused strings after the map's name, in its file.
        free = (t for t in range(self.map_name_text + 1, (self.map_name_text // STRINGS_PER_FILE + 1) *
                                 STRINGS_PER_FILE) if t not in self.texts)
        self.item_names = {}
        for item in ITEMS + [LATE_ITEM]:
            text = next(free)
            self.texts[text] = item[3]
            self.item_names[item[0]] = text
        self.npc_names = {}
        for _, npc, _, name in NPCS:
            text = next(free)
            self.texts[text] = name
            self.npc_names[npc] = text
        # Quests, objectives and the marker.
        self.quest_texts = []
        for name in QUEST_TEXTS + tuple(text for _, text in OBJECTIVES) + (MARKER[4],):
            text = next(free)
            self.texts[text] = name
            self.quest_texts.append(text)
        # Stats, titles, chat and vendor windows.
        self.say_texts = {}
        for key, text in (("tier", TITLE_TIER_NAME), ("greeting", GREETING_FORM), ("hint", HINT[1])):
            self.say_texts[key] = next(free)
            self.texts[self.say_texts[key]] = text
        # The arrival cut-scene's subtitle.
        self.cine_subtitle = next(free)
        self.texts[self.cine_subtitle] = CINE_SUBTITLE

    def item_lines(self):
        bag = {int(where.split()[1]): item for item, _, _, _, where in ITEMS + [LATE_ITEM]
               if where.split()[0] in ("bag0", "late")}
        equip = {int(where.split()[1]): item for item, _, _, _, where in ITEMS if where.startswith("equip")}
        return ["items_bag0 " + " ".join(str(bag.get(slot, 0)) for slot in range(5)),
                "items_equip " + " ".join(str(equip.get(slot, 0)) for slot in range(9)),
                "items_gold %d" % GOLD,
                "item_names " + " ".join("%d:%d" % kv for kv in sorted(self.item_names.items()))] + [
                    "item_%d %d %d %d %s" % (item, kind, flags, self.item_names[item], where.replace(" ", ":"))
                    for item, kind, flags, _, where in ITEMS + [LATE_ITEM]] + [
                    # The English name the string file holds for each item.
                    "item_name_%d %s" % (item, name) for item, _, _, name, _ in ITEMS + [LATE_ITEM]]

    def lines(self):
        return ["map %d" % self.map,
                "map_name_text %d" % self.map_name_text,
                "map_name %s" % MAP_NAME,
                "game_map %d" % GAME_MAP,
                "game_map_name %s" % GAME_MAP_NAME,
                "player %d" % PLAYER,
                "agent %d" % AGENT,
                "profession %d %d" % (self.profession, SECONDARY),
                "attributes " + " ".join("%d:%d" % a for a in self.attributes),
                "skills " + " ".join(str(s) for s in self.skills),
                "start %g %g" % START] + self.item_lines() + self.character_lines() + (
                    self.quest_lines() + self.say_lines() + self.friend_lines() + self.cine_lines())

    def quest_lines(self):
        """"quest <id> <map> <x> <y> <flags> <name text> <description text>",
        "objectives <id>:<text>...", "marker <id> <x> <y> <kind> <text>" and
        "explored <x> <y> <x0> <y0> <x1> <y1>"."""
        name, description = self.quest_texts[:2]
        objectives = self.quest_texts[2:2 + len(OBJECTIVES)]
        return ["quest %d %d %g %g %d %d %d" % (QUEST + (name, description)),
                "objectives " + " ".join("%d:%d" % (o[0], t) for o, t in zip(OBJECTIVES, objectives)),
                "marker %d %g %g %d %d" % (MARKER[:4] + (self.quest_texts[-1],)),
                "explored %d %d %d %d %d %d" % (EXPLORED[:2] + EXPLORED[2])]

    def say_lines(self):
        """Stats, the title, the greeting, the hint, the merchant and the
        guild clerk."""
        return ["say_stats " + " ".join(str(v) for v in STATS),
                "say_title %d %d %d %d %s" % (TITLE + (self.say_texts["tier"], TITLE_TIER_NAME)),
                "say_greeting %d %s %s" % (self.say_texts["greeting"], GREETING_NAME, GREETING),
                "say_hint %d %d %s" % (HINT[0], self.say_texts["hint"], HINT[1]),
                "say_merchant %d" % MERCHANT,
                "say_clerk %d" % CLERK]

    def cine_lines(self):
        """"cine_subtitle <text id> <text>"."""
        return ["cine_subtitle %d %s" % (self.cine_subtitle, CINE_SUBTITLE)]

    def friend_lines(self):
        """"friends <name>:<category>:<status>:<character> ..."."""
        return ["friends " + " ".join("%s:%d:%d:%s" % f for f in FRIENDS)]

    def character_lines(self):
        """The other characters: "npc_<agent> <npc id> <level> <text id> <name>",
        and "npc_model_<npc id> <model> <skin>" (npcworld.py)."""
        return ["second_player %d %d" % (SECOND_PLAYER, SECOND_AGENT),
                "npcs " + " ".join(str(agent) for agent, _, _, _ in NPCS),
                "hero %d %d %d" % HERO,
                "pet %d %s" % PET] + [
                    "npc_%d %d %d %d %s" % (agent, npc, level, self.npc_names[npc], name)
                    for agent, npc, level, name in NPCS] + npcworld.lines()

    def english_files(self):
        """(base id, bytes) of each English string file that holds a text of
        the world's: one record per string of the file, the others empty."""
        out = []
        for index in sorted({t // STRINGS_PER_FILE for t in self.texts}):
            data = bytearray()
            for string in range(index * STRINGS_PER_FILE, (index + 1) * STRINGS_PER_FILE):
                text = self.texts.get(string)
                record, _ = mkstringfile.record({"text": text} if text else {"text": ""})
                data += record
            out.append((self.string_files[index], bytes(data)))
        return out


def read(world):
    """game.txt of a world folder: key -> list of words."""
    found = {}
    with open(os.path.join(world, "game.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, rest = line.rstrip("\n").partition(" ")
            found[key] = rest
    return found
