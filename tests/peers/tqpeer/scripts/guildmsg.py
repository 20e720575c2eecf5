"""The game server's account unlocks (16-18, 23-29), guild messages
(277-307) and trade messages (0-9), written from their field-code tables:
what the world tells the demo account and character when it enters (its
unlocks, its guild with the second demo character, the message of the day,
an alliance and location holders), and the world's trader, a scripted
player who opens a trade, offers an item and gold and answers each of the
client's trade requests. With the option guild_hostile=1 every mend's case
comes first."""

import struct

from ..fields import BYTES, COUNT, INT, STRING, STRUCT, ARRAY, code

U8, U16, U32 = code(INT, 0, 1), code(INT, 0, 2), code(INT, 0, 4)
KEY = code(BYTES, 0, 16)
NAME, TAG, MEMBER, TEXT, MOTD = (code(STRING, 1, n) for n in (32, 6, 20, 64, 256))
CAPE = [U8] * 5 + [U16, U8]

_TO_CLIENT = {
    16: [U8], 17: [U16], 18: [U16],
    23: [U8, U8, U32, U32, U8],
    24: [code(COUNT, 2, 8), code(ARRAY)],
    25: [U16, U8, code(STRUCT, 0, 64), U32],
    26: [U16, code(STRUCT, 0, 64), U32],
    27: [],
    28: [U16, U8],
    29: [code(COUNT, 2, 128), code(ARRAY)],
    277: [U16, KEY, U8, U32], 278: [KEY], 279: [U16, KEY, U8], 280: [],
    281: [U16, U8, U8, U32, NAME, TAG] + CAPE, 282: [U32, U8], 283: [], 284: [U8], 285: [U16, U32],
    286: [U32, TEXT],
    287: [U16, KEY, NAME, TAG, U8] + CAPE + [U8, U32, U8],
    288: [U16, KEY, NAME, TAG, U8, U8] + CAPE + [U8, U32, U32, U32, U32, U8],
    289: [U16, U8, U32], 290: [KEY, NAME, TAG, MEMBER, U32, U32, U8], 291: [KEY, U8], 292: [U16, U32],
    293: [U16, U8], 294: [MEMBER, MEMBER, MEMBER, TEXT, U32, U32, U32, U32, U8], 295: [MEMBER], 296: [MEMBER],
    297: [MEMBER], 298: [U32, TEXT], 299: [U32, U32], 300: [U8], 301: [U16], 302: [MOTD, MEMBER],
    303: [U16, U32], 304: [], 305: [U32, U8], 306: [U32], 307: [],
    0: [U32], 1: [U8], 2: [U8, U32], 3: [U32], 4: [U32, U8], 5: [U32], 6: [], 7: [], 8: [], 9: [],
}
_TO_SERVER = {
    177: [U32, MEMBER], 178: [U32, MEMBER], 179: [U32, NAME, U8], 180: [U32, KEY, U8], 181: [U32, KEY, U8],
    182: [U32, MEMBER], 183: [U32, U16], 184: [U32, MEMBER], 185: [U32], 186: [U32], 187: [U32, MEMBER],
    188: [U32, MOTD], 189: [U32, U8, NAME],
    0: [U32], 1: [], 2: [U32, U8], 3: [U32], 4: [], 5: [U32, U8], 6: [], 7: [],
}

# The demo account's unlocks: heroes, skills, and PvP unlocks with their
# code words (a list staged and committed, then one set on its own).
DEMO_HEROES = [3, 17]
DEMO_SKILLS = [5, 130]
DEMO_PVP_LIST = {30: [0x24c00302], 12: [0x24c00503, 0x24c00104]}
DEMO_PVP_SET = (44, [0x24c00201])
# The demo character's guild and its ally.
GUILD = 1
GUILD_KEY = bytes([0x47, 0x31]) + bytes(14)
GUILD_NAME, GUILD_TAG = "Lantern Wardens", "LW"
ALLY = 2
ALLY_KEY = bytes([0x47, 0x32]) + bytes(14)
ALLY_NAME, ALLY_TAG = "Harbour Watch", "HW"
DEMO_RANK = 5
MOTD_TEXT = "Muster at the harbour at dusk."
HOLDER_LOCATION = 12
# The trader: its agent, what it offers, and its name.
TRADER = 77
TRADER_ITEM = (900, 3)
TRADER_GOLD = 250
TRADE_ANSWER = 1
TRADE_END = 9
TRADE_ACCEPTED, TRADE_CLOSED = 0, 2


def _cape():
    return [1, 2, 3, 4, 5, 600, 7]


def extend(channel):
    """Adds the unlock, guild and trade rows to a game channel's definitions."""
    channel.server_to_client.update(_TO_CLIENT)
    channel.client_to_server.update(_TO_SERVER)


def _guild(index, key, name, tag, stage, faction, points, flags=0):
    return (287, [index, key, name, tag, stage] + _cape() + [faction, points, flags])


def hostile_messages():
    """Every mend's case, and lists out of order: none may change more than
    the log."""
    bad_key = bytes([0x99]) + bytes(15)
    return [
        (17, [390]), (25, [65535, 0, [[1]]]), (26, [400, [[1]]]),
        (27, []),                                       # a commit without a stage
        (279, [40, bad_key, 5]), (285, [40, 1]), (289, [40, 1, 1]), (292, [40, 1]), (293, [40, 1]),
        (303, [40, 1]),
        (284, [6]), (294, ["Nobody", "", "", "", 0, 0, 0, 0, 9]), (300, [7]),
        (297, ["Nobody"]),                              # a commit with nothing gathered
        (296, ["Ghost"]), (297, ["Ghost"]),             # an update for an unknown member
        (290, [bad_key, "Far", "F", "X", 0, 0, 3]), (291, [bad_key, 200]),
        (281, [1, 0, 2, 0, "Side", "S"] + _cape()),
        (2, [1, 5]), (1, [4]),                          # no trade open yet
    ]


def unlock_messages(hostile=False):
    """(id, values) of the demo account's unlocks."""
    out = hostile_messages()[:4] if hostile else []
    for hero in DEMO_HEROES:
        out.append((23, [hero, 1, 0, 0, 1]))
    for skill in DEMO_SKILLS:
        out.append((28, [skill, 1]))
    # Staged in descending order: the client sorts the list it commits.
    for unlock, words in sorted(DEMO_PVP_LIST.items(), reverse=True):
        out.append((26, [unlock, [[w] for w in words]]))
    out.append((27, []))
    unlock, words = DEMO_PVP_SET
    out.append((25, [unlock, 0, [[w] for w in words]]))
    return out


def guild_messages(characters, hostile=False):
    """(id, values) of the demo character's guild, once it stands in the
    world (a game connection's start clears the own guild)."""
    out = hostile_messages()[4:] if hostile else []
    out.append(_guild(GUILD, GUILD_KEY, GUILD_NAME, GUILD_TAG, 45, 1, 300, 1))
    out.append(_guild(ALLY, ALLY_KEY, ALLY_NAME, ALLY_TAG, 20, 1, 120))
    out.append((288, [GUILD, GUILD_KEY, GUILD_NAME, GUILD_TAG, 45, 2] + _cape() + [1, 300, 4, 5, 6, 1]))
    out.append((279, [GUILD, GUILD_KEY, DEMO_RANK]))
    if hostile:
        out.append((279, [GUILD, GUILD_KEY, DEMO_RANK]))  # a second 279
    for n, name in enumerate(characters[:2]):
        out.append((294, [name, name, "", "", 0, 100 + n, 0, 1 - n, DEMO_RANK - n]))
    out.append((286, [1, "The wardens light the harbour lantern."]))
    out.append((277, [ALLY, ALLY_KEY, 3, 0]))
    out.append((281, [HOLDER_LOCATION, 1, 0, 0, ALLY_NAME, ALLY_TAG] + _cape()))
    out.append((282, [1, 1]))
    out.append((302, [MOTD_TEXT, characters[0] if characters else ""]))
    out.append((283, []))
    return out


class TradeAnswer:
    """The world's trader: once the client joins its trade (message 0) it
    offers its item and gold; every request is accepted, a confirmation
    ends the trade and a cancel closes it. Each request is logged as
    "trade <id>"."""

    def __init__(self, log=None):
        self.log = log or (lambda line: None)
        self.open = False

    def messages(self, msg_id, values):
        if msg_id == 0 and values == [TRADER]:
            self.open = True
            item, quantity = TRADER_ITEM
            return [(4, [item, quantity]), (3, [TRADER_GOLD])]
        if not self.open or msg_id not in range(1, 8):
            return []
        self.log("trade %d" % msg_id)
        if msg_id == 1:
            self.open = False
            return [(TRADE_ANSWER, [TRADE_CLOSED])]
        out = [(TRADE_ANSWER, [TRADE_ACCEPTED])]
        if msg_id == 4:
            self.open = False
            out.append((TRADE_END, []))
        return out

    def __call__(self, session, msg_id, values):
        for answer_id, answer in self.messages(msg_id, values):
            session.send_msg(answer_id, answer)


def _send_all(session, messages):
    for msg_id, values in messages:
        session.send_msg(msg_id, values, check=msg_id not in (25, 26) or values[0] < 0x10000)


def world_enter(session, options):
    """An entry hook of the "gc" game side (its on_enter option): the
    unlocks."""
    extend(session.channel)
    _send_all(session, unlock_messages(bool(options.get("guild_hostile"))))


def world_ready(characters):
    """A hook for a character that stands in the world (the agents' on_world
    option): its guild, then the trader asks for a trade."""
    def ready(session, options):
        _send_all(session, guild_messages(characters, bool(options.get("guild_hostile"))))
        session.send_msg(0, [TRADER])
        options.get("_log", lambda line: None)("trade asked")
    return ready
