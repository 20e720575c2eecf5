"""The game server's stats, title, chat, hint and vendor window messages
(chardefs.py) for the demo character of the world, and hostile ones."""

import math
import struct

from .charmsg import coded

STATS_SET_ALL = 232
STAT_ADD = 237
TITLE_TIER_SET = 242
TITLE_SET = 245
CHAT_TEXT_APPEND = 92
CHAT_PLAYER = 93
CHAT_AGENT = 94
CHAT_NAMED = 95
HINT = 121
LIST_APPEND = 131
LIST2_APPEND = 215
VENDOR_QUOTE_LIST = 133
VENDOR_AGENT = 195
VENDOR_TEXT = 196
VENDOR_ITEMS = 201
INTERACT = 57
# A double click on a non-combatant talks to it (world action 2).
TALK = 55
# The chat channel of the greeting, and the warden's window.
GREETING_CHANNEL = 3
VENDOR_KIND = 4
VENDOR_PRICE = 1.5
# The warden's merchant service, its stock (item, the inventory's item it
# looks like, value, flags: 0x80000 stacks) and the ids of bought items.
VENDOR_BUY = 1
VENDOR_STOCK = ((40, 11, 10, 0), (41, 14, 4, 0x80000))
VENDOR_FIRST_BOUGHT = 60
VENDOR_RESULT = 197
VENDOR_CLOSE = 203
VENDOR_FAILED = 10
TRANSACT_WHOLE = 72
TRANSACT = 75
ITEM_PLACE = 317
# The character's gold grows by 319's amount and shrinks by 334's.
GOLD_REMOVE = 334
ITEM_CREATE = 352
HINT_SECONDS = 6
# Units of a chat piece: the greeting goes in pieces this long.
PIECE_UNITS = 5
# Parameter tag of a literal text, and the mark that ends it.
PARAM_LITERAL = 7
LITERAL_END = "\x01"


def is_talk(msg_id, values, agent):
    """Whether a client message talks to the NPC agent: the interaction (57)
    or the double click's talk (55), both naming the agent first. Every
    NPC's answer asks here, so that the two are answered alike."""
    return msg_id in (INTERACT, TALK) and bool(values) and values[0] == agent


def _f32(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def pieces(text, units=PIECE_UNITS):
    return [text[i:i + units] for i in range(0, len(text), units)]


def greeting_text(game_txt):
    """The greeting as a coded string: its string with the name filled in."""
    greeting, name = game_txt["say_greeting"].split()[:2]
    return coded(int(greeting)) + chr(0x100 + PARAM_LITERAL) + name + LITERAL_END


def say_messages(game_txt):
    """(id, values): the stats, the title's tier and the title, the hint and
    the warden's greeting in pieces."""
    stats = [int(x) for x in game_txt["say_stats"].split()]
    title, tier, points, tier_text = (int(x) for x in game_txt["say_title"].split()[:4])
    hint, hint_text = (int(x) for x in game_txt["say_hint"].split()[:2])
    merchant = int(game_txt["say_merchant"])
    out = [(STATS_SET_ALL, stats),
           (TITLE_TIER_SET, [tier, 0, 3, coded(tier_text)]),
           (TITLE_SET, [title, 0, points, tier, 0, tier + 1, 0xFFFFFFFF, 30, tier, "", coded(tier_text)]),
           (HINT, [hint, "", HINT_SECONDS, hint_text, 0])]
    out += [(CHAT_TEXT_APPEND, [piece]) for piece in pieces(greeting_text(game_txt))]
    out.append((CHAT_AGENT, [merchant, GREETING_CHANNEL, ""]))
    return out


def friend_chat_messages(game_txt):
    """(id, values): a line in pieces from the character of each entry of the
    demo account's friend list; the client shows the friend's, never the
    ignored player's."""
    out = []
    for entry in game_txt.get("friends", "").split():
        character = entry.split(":")[3]
        out += [(CHAT_TEXT_APPEND, [piece]) for piece in pieces(greeting_text(game_txt))]
        out.append((CHAT_NAMED, [GREETING_CHANNEL, character, ""]))
    return out


def unit_price(value, factor=VENDOR_PRICE):
    """What the warden asks for one: twice the value times its price factor
    (a 32-bit float), to the nearest gold."""
    return math.floor(value * struct.unpack("<f", struct.pack("<f", factor))[0] * 2.0 + 0.5)


class VendorAnswer:
    """The warden, a merchant, when the demo character talks to it: its
    stock made known, the vendor agent, the items on offer and its buy
    service (logged "vendor <agent>"). A purchase that pays the warden's
    price from the character's gold puts the items in a free slot of the
    satchel, lowers the gold and succeeds ("deal <item> <count> <gold>");
    any other is refused with failure code 10 ("deal refused <why>")."""

    def __init__(self, game_txt, log=None):
        from . import itemmsg
        self.merchant = int(game_txt["say_merchant"])
        self.agent = int(game_txt.get("agent", "7"))
        self.gold = int(game_txt["items_gold"])
        self.log = log or (lambda line: None)
        listed = {i[0]: i for i in itemmsg.items(game_txt)}
        # (item, the listed item it looks like, value, flags)
        self.stock = {item: (listed[like], value, flags) for item, like, value, flags in VENDOR_STOCK}
        self.free = [slot for slot in range(itemmsg.BAG_SIZE)
                     if slot not in {i[5] for i in listed.values() if i[4] in ("bag0", "late")}]
        self.next_item = VENDOR_FIRST_BOUGHT

    def _create(self, item, stock, quantity):
        from . import itemmsg
        (like, kind, _, text, _, _), value, flags = stock
        return (ITEM_CREATE, [item, itemmsg.model_file(like), kind, 0, 0, 0, 0, flags, value, value, quantity,
                              itemmsg.coded(text), []])

    def messages(self, msg_id, values):
        if is_talk(msg_id, values, self.merchant):
            self.log("vendor %d" % self.merchant)
            items = [item for item, _, _, _ in VENDOR_STOCK]
            return [self._create(item, self.stock[item], 1) for item in items] + [
                (VENDOR_AGENT, [self.merchant]),
                (LIST_APPEND, [len(items), struct.pack("<%dI" % len(items), *items)]),
                (VENDOR_ITEMS, [VENDOR_BUY, _f32(VENDOR_PRICE)])]
        if msg_id in (TRANSACT_WHOLE, TRANSACT) and values[0] == VENDOR_BUY:
            return self._buy(msg_id, values)
        return []

    def _buy(self, msg_id, values):
        if msg_id == TRANSACT_WHOLE:
            _, paid, given, _, received_gold, count, items = values
            counts = [1] * count
        else:
            _, paid, given, _, _, _, received_gold, count, items, _, counts = values
            counts = list(counts)
        items = list(struct.unpack("<%dI" % count, items))
        why = None
        if given or received_gold or count != 1 or items[0] not in self.stock:
            why = "not one item of the stock"
        elif not 1 <= counts[0] <= 250:
            why = "count %d" % counts[0]
        elif paid != unit_price(self.stock[items[0]][1]) * counts[0]:
            why = "%d gold for %d" % (paid, counts[0])
        elif paid > self.gold:
            why = "%d gold of %d" % (paid, self.gold)
        elif not self.free:
            why = "the satchel is full"
        if why:
            self.log("deal refused " + why)
            return [(VENDOR_RESULT, [VENDOR_BUY, VENDOR_FAILED])]
        from . import itemmsg
        item, slot = self.next_item, self.free.pop(0)
        self.next_item += 1
        self.gold -= paid
        self.log("deal %d %d %d" % (items[0], counts[0], paid))
        return [self._create(item, self.stock[items[0]], counts[0]),
                (ITEM_PLACE, [self.agent, item, itemmsg.BAG_ID, slot]),
                (GOLD_REMOVE, [self.agent, paid]),
                (VENDOR_CLOSE, [VENDOR_BUY])]

    def __call__(self, session, msg_id, values):
        for answer_id, answer in self.messages(msg_id, values):
            session.send_msg(answer_id, answer)


def hostile_messages(game_txt):
    """(id, values) a faulty server might send: each is logged and dropped
    by the client, which keeps what it had."""
    return [
        (STAT_ADD, [15, 1]),                                  # a stat past the fifteen
        (TITLE_SET, [0x10000, 1, 1, 0, 0, 0, 0, 0, 0, "", ""]),  # a title past the ids
        (TITLE_TIER_SET, [0x10000, 0, 0, ""]),                 # a tier past the ids
        (HINT, [0x10000001, "", 1, 0, 0]),                     # one of the client's own hints
        (VENDOR_TEXT, [VENDOR_KIND, "none"]),                  # a text window without values
        (LIST2_APPEND, [1, struct.pack("<I", 9)]),             # quotes of unequal lists
        (VENDOR_QUOTE_LIST, [VENDOR_KIND]),
        (VENDOR_QUOTE_LIST, [VENDOR_KIND]),                    # the lists consumed twice
        (CHAT_PLAYER, [0, 1]),                                 # a line without its text
        (CHAT_TEXT_APPEND, ["not coded"]),                     # a piece never closed...
        (CHAT_TEXT_APPEND, [greeting_text(game_txt)]),         # ...makes the next line invalid
        (CHAT_AGENT, [0, 1, ""]),
    ]


def world_enter(game_txt):
    """An entry hook of the "gc" game side: the messages above once the
    character is in; with char_hostile=1 the hostile ones follow."""
    def enter(session, options):
        for msg_id, values in say_messages(game_txt):
            session.send_msg(msg_id, values)
        for msg_id, values in friend_chat_messages(game_txt):
            session.send_msg(msg_id, values)
        if options.get("char_hostile"):
            for msg_id, values in hostile_messages(game_txt):
                session.send_msg(msg_id, values)
    return enter
