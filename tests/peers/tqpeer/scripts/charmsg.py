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
    (tools/worldlib/gamedata.py): its name, professions, attributes and
    skill bar."""
    player = int(game_txt["player"])
    agent = int(game_txt["agent"])
    primary, secondary = (int(x) for x in game_txt["profession"].split())
    triples = []
    for pair in game_txt["attributes"].split():
        attrib, level = (int(x) for x in pair.split(":"))
        triples += [attrib, level, level]
    skills = [int(x) for x in game_txt["skills"].split()]
    return [
        (PLAYER_SET_NAME, [player, name]),
        (PROFESSION_SET, [agent, primary, secondary, 1]),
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
    with names from its string file (85), a hero (115, 113) and a pet (177)."""
    player, agent = int(game_txt["player"]), int(game_txt["agent"])
    primary, secondary = (int(x) for x in game_txt["profession"].split())
    second, second_agent = (int(x) for x in game_txt["second_player"].split())
    out = [(PLAYER_ADD, [player, agent, primary << 20, secondary, 0, 0, names[0]])]
    if len(names) > 1:
        out.append((PLAYER_ADD, [second, second_agent, 1 << 20, 0, 0, 0, names[1]]))
    for npc_agent in game_txt["npcs"].split():
        npc, level, text, _ = game_txt["npc_" + npc_agent].split(" ", 3)
        out.append((NPC_INFO, [int(npc), 0, 0, 0, 0, 0, 1, int(level), coded(int(text))]))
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


class AttribAnswer:
    """The game server's answer to the demo character's attribute raises and
    lowerings: each confirmed by its sequence, in the order asked; a change
    for another agent has no answer. Each is logged as "attrib <raise|lower>
    <agent> <sequence> <attribute>"."""

    def __init__(self, game_txt, log=None):
        self.agent = int(game_txt["agent"])
        self.log = log or (lambda line: None)

    def messages(self, msg_id, values):
        if msg_id not in (ATTRIB_DECREASE, ATTRIB_INCREASE):
            return []
        agent, sequence, attrib = values
        self.log("attrib %s %d %d %d" % ("raise" if msg_id == ATTRIB_INCREASE else "lower", agent, sequence, attrib))
        if agent != self.agent:
            return []
        return [(ATTRIB_MOD_CONFIRM, [agent, sequence])]

    def __call__(self, session, msg_id, values):
        for answer_id, answer in self.messages(msg_id, values):
            session.send_msg(answer_id, answer)


def world_enter(game_txt, name, names=None):
    """An entry hook of the "gc" game side (its on_enter option): the
    character messages of the demo character once the client is in."""
    def enter(session, options):
        session.channel = with_characters(session.channel)
        for msg_id, values in entry_messages(game_txt, name):
            session.send_msg(msg_id, values)
        for msg_id, values in skill_messages(game_txt):
            session.send_msg(msg_id, values)
        for msg_id, values in character_messages(game_txt, names or [name]):
            session.send_msg(msg_id, values)
    return enter
