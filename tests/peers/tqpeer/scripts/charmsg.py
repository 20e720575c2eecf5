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


def world_enter(game_txt, name):
    """An entry hook of the "gc" game side (its on_enter option): the
    character messages of the demo character once the client is in."""
    def enter(session, options):
        session.channel = with_characters(session.channel)
        for msg_id, values in entry_messages(game_txt, name):
            session.send_msg(msg_id, values)
    return enter
