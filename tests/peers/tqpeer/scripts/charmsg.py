"""The game server's character messages (chardefs.py): what the world's
game server sends the demo character when it enters."""

import os
import struct

from .. import chardefs

# Messages of the demo character's entry, in the order sent.
PLAYER_SET_NAME = 87
PROFESSION_SET = 182
ATTRIB_SET_ALL = 58
SKILLBAR_SET_ALL = 217
ENTRY_MESSAGES = (PLAYER_SET_NAME, PROFESSION_SET, ATTRIB_SET_ALL, SKILLBAR_SET_ALL)
# Before its attributes, the state that holds them: the points to spend and
# the most it may have (a raise is refused without it).
ATTRIB_STATE_CREATE = 55
ATTRIB_POINTS = 30
ATTRIB_POINTS_MAX = 200
# First, the player's team token: the one its agent carries (agents.py).
SET_TEAM_TOKEN = 241
TEAM_TOKEN = 1
# Then its skill inventory and pools (skills, pools and skill use: see
# skill_messages and skill_answer).
SKILLS_OWNED_BITS = 218
SKILL_ADD_COPIES = 219
AGENT_EVENT = 158
AGENT_FLOAT_EVENT = 161
SKILL_PENDING_RELEASE = 225
SKILL_RECHARGE_START = 228
SKILL_USE = 68
# Skills of type 14 are used through a request of their own, same fields.
SKILL_USE_TYPE14 = 37
# Event kinds: the maxima of health and energy, the energy's fraction.
EVENT_HEALTH_MAX = 41
EVENT_ENERGY_MAX = 42
EVENT_ENERGY_FRACTION = 34
HEALTH_MAX = 480
ENERGY_MAX = 30
# What every skill use costs and how long it recharges, in this world.
SKILL_ENERGY = 5
SKILL_RECHARGE_SECONDS = 8
# The buff the demo character enters with.
BUFF_TARGET_ADD = 64
BUFF_ID = 1
BUFF_VALUE = 3
# The first skill of the bar is held twice.
FIRST_SKILL_COPIES = 2
# Then the characters around it.
NPC_INFO = 85
PLAYER_ADD = 88
HERO_ACTIVATE = 113
HERO_DATA_ADD = 115
PET_ADD = 177


def with_characters(channel):
    """The game channel with the character messages beside its own."""
    return chardefs.channel(channel.client_to_server, channel.server_to_client)


def _words(values):
    return struct.pack("<%dI" % len(values), *values)


def read_game(world):
    """The world's game.txt: key -> the rest of its line."""
    found = {}
    with open(os.path.join(world, "game.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, rest = line.rstrip("\n").partition(" ")
            found[key] = rest
    return found


def entry_messages(game_txt, name):
    """(id, values) of the demo character's entry from the world's game.txt
    (tools/worldlib/gamedata.py): the team token, its name, professions,
    attribute state and attributes, and skill bar."""
    player = int(game_txt["player"])
    agent = int(game_txt["agent"])
    primary, secondary = (int(x) for x in game_txt["profession"].split())
    # The ids, then their base ranks, then their ranks with bonuses.
    ids, levels = [], []
    for pair in game_txt["attributes"].split():
        attrib, level = (int(x) for x in pair.split(":"))
        ids.append(attrib)
        levels.append(level)
    triples = ids + levels + levels
    skills = [int(x) for x in game_txt["skills"].split()]
    return [
        (SET_TEAM_TOKEN, [TEAM_TOKEN]),
        (PLAYER_SET_NAME, [player, name]),
        (PROFESSION_SET, [agent, primary, secondary, 1]),
        (ATTRIB_STATE_CREATE, [agent, ATTRIB_POINTS, ATTRIB_POINTS_MAX]),
        (ATTRIB_SET_ALL, [agent, len(triples), _words(triples)]),
        (SKILLBAR_SET_ALL, [agent, len(skills), _words(skills), len(skills), bytes(4 * len(skills)), 1]),
    ]


def coded(string_id):
    """The coded string of a string id without parameters: its number in
    base 0x7F00 digits of 0x100 + d, bit 15 on every digit but the last."""
    digits = [string_id % 0x7F00]
    string_id //= 0x7F00
    while string_id:
        digits.insert(0, string_id % 0x7F00)
        string_id //= 0x7F00
    return "".join(chr(0x100 + d | (0x8000 if n < len(digits) - 1 else 0)) for n, d in enumerate(digits))


def character_messages(game_txt, names):
    """(id, values) of the characters the demo character meets: its own
    player record and the account's second character (88), the world's NPCs
    with names from its string file and their class models (85), a hero (115, 113) and a pet (177)."""
    player, agent = int(game_txt["player"]), int(game_txt["agent"])
    primary, secondary = (int(x) for x in game_txt["profession"].split())
    second, second_agent = (int(x) for x in game_txt["second_player"].split())
    out = [(PLAYER_ADD, [player, agent, primary << 20, secondary, 0, 0, names[0]])]
    if len(names) > 1:
        out.append((PLAYER_ADD, [second, second_agent, 1 << 20, 0, 0, 0, names[1]]))
    for npc_agent in game_txt["npcs"].split():
        npc, level, text, _ = game_txt["npc_" + npc_agent].split(" ", 3)
        # The class's model and skin files (0 none) lead its definition.
        model, skin = (int(x) for x in game_txt.get("npc_model_" + npc, "0 0").split())
        out.append((NPC_INFO, [int(npc), model, skin, 0, 0, 0, 1, int(level), coded(int(text))]))
    hero, hero_agent, hero_level = (int(x) for x in game_txt["hero"].split())
    out.append((HERO_DATA_ADD, [hero, hero_level, 1, 0, 0, 0, 0, 0, 0] + [0] * 10 + [""]))
    out.append((HERO_ACTIVATE, [hero, hero_agent, 0, 1]))
    pet_agent, pet_name = game_txt["pet"].split(" ", 1)
    out.append((PET_ADD, [int(pet_agent), agent, pet_name, 1, 0, 0]))
    return out


def skill_messages(game_txt):
    """(id, values) of the demo character's skill inventory (every skill of
    its bar owned, the first twice), of its pools (health and energy maxima,
    energy full) and its buff."""
    agent = int(game_txt["agent"])
    skills = [int(x) for x in game_txt["skills"].split()]
    bits = bytearray(4 * ((max(skills) // 32) + 1))
    for skill in skills:
        bits[skill // 8] |= 1 << (skill % 8)
    return [
        (SKILLS_OWNED_BITS, [len(bits) // 4, bytes(bits)]),
        (SKILL_ADD_COPIES, [skills[0], FIRST_SKILL_COPIES]),
        (AGENT_EVENT, [EVENT_HEALTH_MAX, agent, HEALTH_MAX]),
        (AGENT_EVENT, [EVENT_ENERGY_MAX, agent, ENERGY_MAX]),
        (AGENT_FLOAT_EVENT, [EVENT_ENERGY_FRACTION, agent, struct.unpack("<I", struct.pack("<f", 1.0))[0]]),
        # A buff it maintains on itself with the bar's second skill.
        (BUFF_TARGET_ADD, [agent, agent, skills[1 % len(skills)], BUFF_ID, BUFF_VALUE]),
    ]


class SkillAnswer:
    """The game server's answer to the demo character's skill uses: the
    energy spent (as the energy's new fraction), the recharge started and
    the pending copy released; each use is logged as "skill use <skill>
    <copy> <target> <flag>"."""

    def __init__(self, game_txt, log=None):
        self.agent = int(game_txt["agent"])
        self.energy = ENERGY_MAX
        self.log = log or (lambda line: None)

    def messages(self, msg_id, values):
        if msg_id not in (SKILL_USE, SKILL_USE_TYPE14):
            return []
        skill, copy, target, flag = values
        self.log("skill use %d %d %d %d" % (skill, copy, target, flag))
        self.energy = max(0, self.energy - SKILL_ENERGY)
        fraction = struct.unpack("<I", struct.pack("<f", self.energy / ENERGY_MAX))[0]
        return [
            (AGENT_FLOAT_EVENT, [EVENT_ENERGY_FRACTION, self.agent, fraction]),
            (SKILL_RECHARGE_START, [self.agent, skill, copy, SKILL_RECHARGE_SECONDS]),
            (SKILL_PENDING_RELEASE, [self.agent, skill, copy]),
        ]

    def __call__(self, session, msg_id, values):
        for answer_id, answer in self.messages(msg_id, values):
            session.send_msg(answer_id, answer)


ATTRIB_DECREASE = 12
ATTRIB_INCREASE = 13
ATTRIB_MOD_CONFIRM = 54
ATTRIB_SET_POINTS = 56
ATTRIB_SET = 59
# What raising an attribute from each rank costs (the rule the client
# shares); the top rank has no raise.
ATTRIB_RANK_COSTS = (1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20)


class AttribAnswer:
    """The game server's answer to the demo character's attribute raises and
    lowerings, in the order asked: the attribute's new rank (59) and the
    points left (56) when the change is allowed, then the confirmation of
    its sequence (54) either way. A change for another agent has no answer.
    Each is logged as "attrib <raise|lower> <agent> <sequence> <attribute>"."""

    def __init__(self, game_txt, log=None):
        self.agent = int(game_txt["agent"])
        self.log = log or (lambda line: None)
        self.ranks = {}
        for pair in game_txt.get("attributes", "").split():
            attrib, level = (int(x) for x in pair.split(":"))
            self.ranks[attrib] = level
        self.points = ATTRIB_POINTS

    def messages(self, msg_id, values):
        if msg_id not in (ATTRIB_DECREASE, ATTRIB_INCREASE):
            return []
        agent, sequence, attrib = values
        self.log("attrib %s %d %d %d" % ("raise" if msg_id == ATTRIB_INCREASE else "lower", agent, sequence, attrib))
        if agent != self.agent:
            return []
        out = []
        rank = self.ranks.get(attrib)
        if rank is not None:
            if msg_id == ATTRIB_INCREASE and rank < len(ATTRIB_RANK_COSTS) and \
                    ATTRIB_RANK_COSTS[rank] <= self.points:
                self.points -= ATTRIB_RANK_COSTS[rank]
                rank += 1
            elif msg_id == ATTRIB_DECREASE and rank > 0:
                rank -= 1
                self.points += ATTRIB_RANK_COSTS[rank]
            else:
                rank = None
        if rank is not None:
            self.ranks[attrib] = rank
            out += [(ATTRIB_SET, [agent, attrib, rank, rank]), (ATTRIB_SET_POINTS, [agent, self.points])]
        return out + [(ATTRIB_MOD_CONFIRM, [agent, sequence])]

    def __call__(self, session, msg_id, values):
        for answer_id, answer in self.messages(msg_id, values):
            session.send_msg(answer_id, answer)


BUFF_TARGET_EXTEND_TIMED = 66
BUFF_TARGET_REMOVE = 67
EQUIP_SET_ALL = 109
EQUIP_SET_SLOT = 110
# A float event that is no fraction: its value must be a number.
EVENT_HEALTH_ADD = 43
FLOAT_INFINITY = 0x7F800000
# Events that name a part of the agent's record by their source (five parts).
AGENT_EVENT_FROM = 159
EVENT_PART_A = 14
EVENT_PART_B = 15
AGENT_PARTS = 5
AGENT_VIEW_TARGET_POINT = 163
# An agent no world has.
UNKNOWN_AGENT = 4000000
SKILL_REPLACE = 213
# The first id past the skill table.
SKILL_COUNT = 3433


def hostile_messages(game_txt):
    """(id, values) a faulty game server might send once the demo character
    has entered: each the client must log and drop, leaving its state as it
    was. (The line each gives is in the road test that sends them.)"""
    agent = int(game_txt["agent"])
    skills = [int(x) for x in game_txt["skills"].split()]
    first, second = skills[0], skills[1]
    unowned = next(s for s in range(1, SKILL_COUNT) if s not in skills)
    attrib = int(game_txt["attributes"].split()[0].split(":")[0])
    return [
        (ATTRIB_SET_ALL, [agent, 3, _words([attrib, 13, 13])]),      # a rank above the top
        (ATTRIB_SET, [agent, 60, 1, 1]),                              # an attribute past the table
        (ATTRIB_STATE_CREATE, [agent, 1, 1]),                         # a second state
        (ATTRIB_MOD_CONFIRM, [agent, 5]),                             # a confirmation of nothing pending
        (SKILL_ADD_COPIES, [first, 0]),                               # no copies
        (SKILL_ADD_COPIES, [0, 1]),                                   # no skill
        (AGENT_EVENT, [EVENT_ENERGY_MAX, agent, 0]),                  # a maximum of 0
        (AGENT_FLOAT_EVENT, [EVENT_HEALTH_ADD, agent, FLOAT_INFINITY]),  # not a number
        (BUFF_TARGET_REMOVE, [agent, 99]),                            # a buff it does not have
        (BUFF_TARGET_EXTEND_TIMED, [agent, BUFF_ID, 1, 5]),           # its buff is not timed
        (EQUIP_SET_ALL, [agent] + [0] * 9),                           # before its agent exists
        (EQUIP_SET_SLOT, [agent, 9, 0]),
        (AGENT_EVENT_FROM, [EVENT_PART_A, agent, AGENT_PARTS, 1]),  # a part past the record
        (AGENT_EVENT_FROM, [EVENT_PART_B, agent, 0xFFFFFFFF, 1]),
        (AGENT_VIEW_TARGET_POINT, [UNKNOWN_AGENT, (0, 0), 0, 0, 0, 0, 0]),  # an agent that is not there
        (SKILL_ADD_COPIES, [SKILL_COUNT, 1]),                       # skills past the table
        (SKILL_ADD_COPIES, [0xFFFF, 1]),
        (SKILL_REPLACE, [second, second, 0]),                       # a skill replacing itself
        (SKILL_REPLACE, [first, second, 0]),                        # a target that has copies
        (SKILL_REPLACE, [unowned, second, 1]),                      # a copy the source lacks
    ]


# The quest log, the map's marker and the explored map (quest_messages).
QUEST_ADD = 72
QUEST_SET_DESCRIPTION = 75
QUEST_SET_MARKER = 76
QUEST_INFO = 79
QUEST_SET_TARGET = 80
QUEST_SET_LOCATION = 82
QUEST_SET_OBJECTIVES = 83
OBJECTIVE_ADD = 186
# The quest's texts go name, group text, giver (name1 to name3); its value
# is the map it is given in, the mission rows' count when it names none.
QUEST_NO_MAP = 877
MARKER_ADD = 140
MAP_INIT_DATA = 137
MAP_INIT_BEGIN = 138
MAP_MARK = 139
MARKER_SET_VALUE = 143
MAP_DATA_WORDS = 64
BAND_ROWS = 16


def _float(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def explored_stream(across, down, rect):
    """The explored map's stream: per band of 16 rows {u16 length, runs};
    runs alternate unexplored and explored from unexplored, each run's cells
    as bytes summed up to the first below 255, every run after a band's
    first one shorter on the wire than its cells."""
    x0, y0, x1, y1 = rect
    out = bytearray()
    for band in range(down // BAND_ROWS):
        runs, value, run, first = bytearray(), 0, 0, True
        for row in range(band * BAND_ROWS, band * BAND_ROWS + BAND_ROWS):
            for col in range(across):
                cell = 1 if x0 <= col < x1 and y0 <= row < y1 else 0
                if cell == value:
                    run += 1
                    continue
                length = run if first else run - 1
                runs += b"\xff" * (length // 255) + bytes([length % 255])
                first, value, run = False, value ^ 1, 1
        length = run if first else run - 1
        runs += b"\xff" * (length // 255) + bytes([length % 255])
        out += struct.pack("<H", len(runs)) + runs
    return bytes(out)


def map_init_messages(across, down, stream, per_message=MAP_DATA_WORDS):
    """138 with the stream's size, then 137 pieces of its words."""
    padded = stream + bytes(-len(stream) % 4)
    out = [(MAP_INIT_BEGIN, [across, down, len(stream)])]
    for at in range(0, len(padded), 4 * per_message):
        piece = padded[at:at + 4 * per_message]
        out.append((MAP_INIT_DATA, [len(piece) // 4, piece]))
    return out


def quest_messages(game_txt):
    """(id, values) of the demo character's quest (72) with its description
    (75), the mission's objectives (186), the map's marker (140) and the
    explored map in bands (138, 137; pieces of 16 words so it takes
    several)."""
    quest, map_id, x, y, flags, name, description = game_txt["quest"].split()
    quest, map_id, flags = int(quest), int(map_id), int(flags)
    point = (_float(float(x)), _float(float(y)))
    out = [(QUEST_ADD, [quest, point, 0, map_id, flags, coded(int(name)), "", "", QUEST_NO_MAP]),
           (QUEST_SET_DESCRIPTION, [quest, coded(int(description)), ""])]
    for pair in game_txt["objectives"].split():
        objective, text = (int(v) for v in pair.split(":"))
        out.append((OBJECTIVE_ADD, [objective, 0, coded(text)]))
    marker, mx, my, kind, text = game_txt["marker"].split()
    out.append((MARKER_ADD, [int(marker), (_float(float(mx)), _float(float(my))), 0, int(kind), 0, 0,
                             coded(int(text))]))
    across, down, x0, y0, x1, y1 = (int(v) for v in game_txt["explored"].split())
    out += map_init_messages(across, down, explored_stream(across, down, (x0, y0, x1, y1)), 16)
    return out


def quest_last_messages(game_txt):
    """The quest script's end: a mark at the explored rectangle's top right
    (the cell past its last column; the block around it is explored) and the
    marker's value, the script's last message."""
    across, down, x0, y0, x1, y1 = (int(v) for v in game_txt["explored"].split())
    return [(MAP_MARK, [x1, y0]), (MARKER_SET_VALUE, [int(game_txt["marker"].split()[0]), 1])]


def quest_hostile_messages(game_txt):
    """What a faulty game server might send about quests and the map: each
    the client logs and drops (the lines are in the road test)."""
    quest = int(game_txt["quest"].split()[0])
    across, down = (int(v) for v in game_txt["explored"].split()[:2])
    unknown = quest + 1
    origin = (_float(0.0), _float(0.0))
    band = explored_stream(across, BAND_ROWS, (0, 0, 0, 0))
    # A band whose only run covers one cell more than the band holds.
    too_long = bytearray()
    length = across * BAND_ROWS + 1
    runs = b"\xff" * (length // 255) + bytes([length % 255])
    too_long += struct.pack("<H", len(runs)) + runs
    return [
        (QUEST_SET_DESCRIPTION, [unknown, "", ""]),              # quests the client does not hold
        (QUEST_SET_MARKER, [unknown, origin, 0, 0]),
        (QUEST_SET_TARGET, [unknown, origin, 0, 0]),
        (QUEST_SET_LOCATION, [unknown, origin, 0, 0]),
        (QUEST_SET_OBJECTIVES, [unknown, ""]),
        (QUEST_INFO, [quest, 1, "", "", "", 0]),                 # the description flag from the server
        (QUEST_ADD, [1 << 20, origin, 0, 0, 0, "", "", "", 0]),  # a quest id past the range
        (MARKER_ADD, [0x10000, origin, 0, 0, 0, 0, ""]),        # a marker id past the range
        (MAP_INIT_DATA, [1, bytes(4)]),                          # data without its begin
        (MAP_INIT_BEGIN, [8192, 8192, 0]),                       # a map past the cells allowed
        (MAP_INIT_BEGIN, [33, 16, 0]),                           # a width not a multiple of 32
    ] + map_init_messages(across, BAND_ROWS, bytes(too_long)) + map_init_messages(
        across, BAND_ROWS, band + band) + [                      # a run past its band; bands past the map
        (MAP_MARK, [across, 0]),                                 # a mark outside the map
    ]


def world_enter(game_txt, name, names=None):
    """An entry hook of the "gc" game side (its on_enter option): the
    character messages of the demo character once the client is in; with
    the option char_hostile=1 the hostile messages follow them."""
    def enter(session, options):
        session.channel = with_characters(session.channel)
        for msg_id, values in entry_messages(game_txt, name):
            session.send_msg(msg_id, values)
        for msg_id, values in skill_messages(game_txt):
            session.send_msg(msg_id, values)
        if options.get("char_hostile"):
            for msg_id, values in hostile_messages(game_txt):
                session.send_msg(msg_id, values)
        for msg_id, values in character_messages(game_txt, names or [name]):
            session.send_msg(msg_id, values)
        # The quest log, the marker and the explored map.
        if "quest" in game_txt:
            for msg_id, values in quest_messages(game_txt):
                session.send_msg(msg_id, values)
            if options.get("char_hostile"):
                for msg_id, values in quest_hostile_messages(game_txt):
                    session.send_msg(msg_id, values)
            for msg_id, values in quest_last_messages(game_txt):
                session.send_msg(msg_id, values)
    return enter
