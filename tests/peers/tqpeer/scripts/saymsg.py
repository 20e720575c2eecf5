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
VENDOR_OPEN = 194
VENDOR_AGENT = 195
VENDOR_OPEN2 = 199
VENDOR_OPEN8 = 200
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
VENDOR_SELL = 11
VENDOR_OPEN = 194
# The net mender, a trader: its goods at quoted prices (service 12) and its
# sell service (13, trader kind 31, lots of 1), whose quotes it refuses.
MENDER = 3
TRADE_BUY = 12
TRADE_SELL = 13
MENDER_STOCK = ((44, 11, 6), (45, 14, 9))  # item, the listed item it looks like, value
MENDER_MARKUP = 3
VENDOR_OPEN2 = 199
QUOTE_CANCEL = 73
QUOTE_REQUEST = 74
TRADER_QUOTE = 246
VENDOR_STOCK = ((40, 11, 10, 0), (41, 14, 4, 0x80000))
VENDOR_FIRST_BOUGHT = 60
VENDOR_RESULT = 197
VENDOR_CLOSE = 203
VENDOR_FAILED = 10
TRANSACT_WHOLE = 72
GUILD_ADD_SERVICE = 50
GUILD_TABARD = 54
TRANSACT = 75
ITEM_PLACE = 317
# The character's gold grows by 319's amount and shrinks by 334's.
GOLD_REMOVE = 334
GOLD_ADD = 319
ITEM_QUANTITY = 312
ITEM_TAKEN_OUT = 332
ITEM_CREATE = 352
HINT_SECONDS = 6
# Units of a chat piece: the greeting goes in pieces this long.
PIECE_UNITS = 5
# Parameter tag of a literal text, and the mark that ends it.
PARAM_LITERAL = 7
LITERAL_END = "\x01"


# The guild clerk's services: guild hall services (5) offered and owned as
# bit masks, the faction donation (6) for faction 0, registration (8) and
# the tabard (9) at their price; what each guild hall service costs, by
# number (0..14).
CLERK_ADD_SERVICE, CLERK_FACTION, CLERK_REGISTER, CLERK_TABARD = 5, 6, 8, 9
CLERK_OFFERED = (1 << 1) | (1 << 2) | (1 << 6) | (1 << 9)
CLERK_OWNED = 1 << 2
CLERK_FACTION_OFFERED = 0
CLERK_REGISTER_COST = 1000
CLERK_TABARD_COST = 500
# A tabard's words: three colours below 256, 9 designs of 32 variants, 172
# emblems, the flags.
TABARD_LIMITS = (256, 256, 256, 9, 32, 172)
GUILD_SERVICE_COSTS = (1000, 10000, 100000, 50000, 100000, 100000, 25000, 50000, 100000, 10000, 25000,
                       10000, 10000, 10000, 10000)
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
    any other is refused with failure code 10 ("deal refused <why>").

    The guild clerk offers its four guild services ("clerk <agent>"); a guild
    hall service it offers that the guild does not own, paid at its price
    from the character's gold, is bought ("guild service <number> <gold>"),
    any other refused ("guild service refused <why>"); a tabard in range
    at its price is taken ("tabard <gold> <words>"), any other refused
    ("tabard refused <why>").

    The warden also buys (its sell service): a sale of items it sold, at
    their value, within what the character holds, takes them (the stack
    shrinks, or the item leaves the satchel) and pays ("sold <item> <count>
    <gold>"); any other is refused ("sale refused <why>"). The net mender,
    a trader, lists its goods without prices, quotes one on request ("quote
    <item> <price>", refusing any other quote), forgets the quote when it is
    cancelled, and sells at the quote it holds ("traded <item> <gold>", or
    "trade refused <why>")."""

    def __init__(self, game_txt, log=None):
        from . import itemmsg
        self.merchant = int(game_txt["say_merchant"])
        self.clerk = int(game_txt.get("say_clerk", "0"))
        self.guild_owned = CLERK_OWNED
        self.agent = int(game_txt.get("agent", "7"))
        self.gold = int(game_txt["items_gold"])
        self.log = log or (lambda line: None)
        listed = {i[0]: i for i in itemmsg.items(game_txt)}
        # (item, the listed item it looks like, value, flags)
        self.stock = {item: (listed[like], value, flags) for item, like, value, flags in VENDOR_STOCK}
        self.free = [slot for slot in range(itemmsg.BAG_SIZE)
                     if slot not in {i[5] for i in listed.values() if i[4] in ("bag0", "late")}]
        self.next_item = VENDOR_FIRST_BOUGHT
        # item -> [value, count, satchel slot] of what the character bought
        # here
        self.held = {}
        # The mender's goods and the quote it holds: (item, price) or None.
        self.mender_stock = {item: (listed[like], value, 0) for item, like, value in MENDER_STOCK}
        self.quote = None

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
                (VENDOR_ITEMS, [VENDOR_BUY, _f32(VENDOR_PRICE)]),
                (VENDOR_OPEN, [VENDOR_SELL, 0])]
        if msg_id in (TRANSACT_WHOLE, TRANSACT) and values[0] == VENDOR_BUY:
            return self._buy(msg_id, values)
        if msg_id in (TRANSACT_WHOLE, TRANSACT) and values[0] == VENDOR_SELL:
            return self._sell(msg_id, values)
        if is_talk(msg_id, values, MENDER):
            self.log("mender %d" % MENDER)
            items = [item for item, _, _ in MENDER_STOCK]
            prices = [0] * len(items)
            return [self._create(item, self.mender_stock[item], 1) for item in items] + [
                (VENDOR_AGENT, [MENDER]),
                (VENDOR_OPEN2, [TRADE_BUY, 0, 0]),
                (VENDOR_OPEN2, [TRADE_SELL, 31, 1]),
                (LIST_APPEND, [len(items), struct.pack("<%dI" % len(items), *items)]),
                (LIST2_APPEND, [len(prices), struct.pack("<%dI" % len(prices), *prices)]),
                (VENDOR_QUOTE_LIST, [TRADE_BUY])]
        if msg_id == QUOTE_REQUEST:
            return self._quote(values)
        if msg_id == QUOTE_CANCEL and values[0] in (TRADE_BUY, TRADE_SELL):
            self.quote = None
            self.log("quote cancelled")
            return []
        if msg_id == TRANSACT_WHOLE and values[0] == TRADE_BUY:
            return self._trade_buy(values)
        if self.clerk and is_talk(msg_id, values, self.clerk):
            self.log("clerk %d" % self.clerk)
            return [(VENDOR_AGENT, [self.clerk]),
                    (VENDOR_OPEN2, [CLERK_ADD_SERVICE, CLERK_OFFERED, self.guild_owned]),
                    (VENDOR_OPEN8, [CLERK_FACTION, CLERK_FACTION_OFFERED]),
                    (VENDOR_OPEN, [CLERK_REGISTER, CLERK_REGISTER_COST]),
                    (VENDOR_OPEN, [CLERK_TABARD, CLERK_TABARD_COST])]
        if msg_id == GUILD_ADD_SERVICE and self.clerk:
            return self._guild_service(values)
        if msg_id == GUILD_TABARD and self.clerk:
            return self._tabard(values)
        return []

    def _tabard(self, values):
        paid, words = values[0], values[1:]
        why = None
        if paid != CLERK_TABARD_COST:
            why = "%d gold" % paid
        elif any(w >= limit for w, limit in zip(words, TABARD_LIMITS)):
            why = "words %s" % " ".join(str(w) for w in words)
        elif paid > self.gold:
            why = "%d gold of %d" % (paid, self.gold)
        if why:
            self.log("tabard refused " + why)
            return [(VENDOR_RESULT, [CLERK_TABARD, VENDOR_FAILED])]
        self.gold -= paid
        self.log("tabard %d %s" % (paid, " ".join(str(w) for w in words)))
        return [(GOLD_REMOVE, [self.agent, paid]), (VENDOR_CLOSE, [CLERK_TABARD])]

    def _guild_service(self, values):
        service, paid, count = values[0], values[1], values[2]
        why = None
        if count:
            why = "items given"
        elif not 1 <= service < len(GUILD_SERVICE_COSTS) or not CLERK_OFFERED >> service & 1:
            why = "service %d not offered" % service
        elif self.guild_owned >> service & 1:
            why = "service %d owned" % service
        elif paid != GUILD_SERVICE_COSTS[service]:
            why = "%d gold for service %d" % (paid, service)
        elif paid > self.gold:
            why = "%d gold of %d" % (paid, self.gold)
        if why:
            self.log("guild service refused " + why)
            return [(VENDOR_RESULT, [CLERK_ADD_SERVICE, VENDOR_FAILED])]
        self.gold -= paid
        self.guild_owned |= 1 << service
        self.log("guild service %d %d" % (service, paid))
        return [(GOLD_REMOVE, [self.agent, paid]), (VENDOR_CLOSE, [CLERK_ADD_SERVICE])]

    def _quote(self, values):
        kind, check, gold, given, _, received_gold, count, items = values
        items = list(struct.unpack("<%dI" % count, items)) if count else []
        if kind == TRADE_BUY and not check and not gold and not given and not received_gold and count == 1 \
                and items[0] in self.mender_stock:
            price = self.mender_stock[items[0]][1] * MENDER_MARKUP
            self.quote = (items[0], price)
            self.log("quote %d %d" % (items[0], price))
            return [(TRADER_QUOTE, [items[0], price])]
        self.quote = None
        self.log("quote refused %d" % kind)
        return [(VENDOR_RESULT, [kind, VENDOR_FAILED])]

    def _trade_buy(self, values):
        _, paid, given, _, received_gold, count, items = values
        items = list(struct.unpack("<%dI" % count, items)) if count else []
        quote, self.quote = self.quote, None
        why = None
        if given or received_gold or count != 1 or quote is None or quote[0] != items[0]:
            why = "no quote held for it"
        elif paid != quote[1]:
            why = "%d gold for a quote of %d" % (paid, quote[1])
        elif paid > self.gold:
            why = "%d gold of %d" % (paid, self.gold)
        elif not self.free:
            why = "the satchel is full"
        if why:
            self.log("trade refused " + why)
            return [(VENDOR_RESULT, [TRADE_BUY, VENDOR_FAILED])]
        from . import itemmsg
        item, slot = self.next_item, self.free.pop(0)
        self.next_item += 1
        self.gold -= paid
        self.log("traded %d %d" % (items[0], paid))
        return [self._create(item, self.mender_stock[items[0]], 1),
                (ITEM_PLACE, [self.agent, item, itemmsg.BAG_ID, slot]),
                (GOLD_REMOVE, [self.agent, paid]),
                (VENDOR_CLOSE, [TRADE_BUY])]

    def _sell(self, msg_id, values):
        if msg_id == TRANSACT_WHOLE:
            _, paid, given, items, received_gold, count, _ = values
            counts = None
        else:
            _, paid, given, items, _, counts, received_gold, count, _, _, _ = values
            counts = list(counts)
        items = list(struct.unpack("<%dI" % given, items))
        why = None
        if paid or count or given != 1:
            why = "not one item for gold"
        elif items[0] not in self.held:
            why = "item %d not bought here" % items[0]
        else:
            value, held, _ = self.held[items[0]]
            sold = held if counts is None else counts[0]
            if not 1 <= sold <= held:
                why = "count %d of %d" % (sold, held)
            elif received_gold != value * sold:
                why = "%d gold for %d" % (received_gold, sold)
        if why:
            self.log("sale refused " + why)
            return [(VENDOR_RESULT, [VENDOR_SELL, VENDOR_FAILED])]
        item = items[0]
        self.held[item][1] -= sold
        self.gold += received_gold
        self.log("sold %d %d %d" % (item, sold, received_gold))
        if self.held[item][1]:
            taken = (ITEM_QUANTITY, [item, self.held[item][1]])
        else:
            # The slot is free again.
            self.free.append(self.held.pop(item)[2])
            taken = (ITEM_TAKEN_OUT, [self.agent, item])
        return [taken, (GOLD_ADD, [self.agent, received_gold]), (VENDOR_CLOSE, [VENDOR_SELL])]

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
        self.held[item] = [self.stock[items[0]][1], counts[0], slot]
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
