"""The game server's item messages (server ids 308-364, and the mission's
426 that turns on the client's file notices), written from their
field-code tables: the demo character's inventory as the world's game
server sends it when the character enters."""

from .charmsg import read_game

_TO_CLIENT = {
    308: [0x404, 0x204, 0x404],
    311: [0x404, 0x104, 0x817, 0x817, 0x817, 0x817],
    317: [0x204, 0x404, 0x204, 0x104],
    318: [0x204, 0x104, 0x104, 0x204, 0x104, 0x404],
    319: [0x204, 0x404],
    321: [0x204],
    323: [0x204, 0x104],
    324: [0x204],
    326: [0x204, 0x104, 0x404, 0x404],
    334: [0x204, 0x404],
    342: [0x404, 0x404, 0x404, 0x404],
    343: [0x104, 0x104],
    349: [0x404, 0x404, 0x104, 0x104, 0x204, 0x204, 0x104, 0x404, 0x404],
    352: [0x404, 0x404, 0x104, 0x104, 0x204, 0x204, 0x104, 0x404, 0x404, 0x404, 0x404, 0x4017, 0x400c, 0x404],
    426: [0x404],
    330: [0x204, 0x404, 0x204, 0x104],
    # A stack's new count {item, count}; an item taken out of its bag
    # {agent, item}.
    312: [0x404, 0x404],
    332: [0x204, 0x404],
}
# The client's move of an item to a bag slot {item, bag id, slot}.
MOVE_TO_BAG = 112
_TO_SERVER = {MOVE_TO_BAG: [0x404, 0x204, 0x104]}
ITEM_MOVED = 330
ANY_SLOT = 255

BAG_ID = 100
EQUIP_BAG_ID = 200
BAG_SIZE = 5
EQUIP_SLOTS = 9
# The data file of the item after 426: the world's key bindings (base id
# 10003 and the first stored version), which start-up fetched.
LATE_FILE = 10003 + 1000000
FILE_DOWNLOAD = 0x80000000
ASSIGN_SECONDS_BITS = 0x42700000  # 60.0


def extend(channel):
    channel.server_to_client.update(_TO_CLIENT)
    channel.client_to_server.update(_TO_SERVER)


def coded(text_id):
    """The coded string of a string id: base-0x7F00 digits + 0x100, 0x8000
    on all but the last."""
    digits = []
    while True:
        digits.append(text_id % 0x7F00)
        text_id //= 0x7F00
        if not text_id:
            break
    digits.reverse()
    return "".join(chr(0x100 + d + (0x8000 if i < len(digits) - 1 else 0)) for i, d in enumerate(digits))


def items(game_txt):
    """(item, type, flags, name text, place, slot) from game.txt's item_ lines."""
    out = []
    for key, rest in game_txt.items():
        if key.startswith("item_") and key[5:].isdigit():
            kind, flags, text, where = rest.split()
            place, _, slot = where.partition(":")
            out.append((int(key[5:]), int(kind), int(flags), int(text), place, int(slot or 0)))
    return sorted(out)


def ground_items(game_txt):
    """The items that lie on the ground: the world's agents show them."""
    return [i[0] for i in items(game_txt) if i[4] == "ground"]


def _create(item, kind, flags, text, file_id):
    return (352, [item, file_id, kind, 0, 0, 0, 0, flags, 0, 1, 1, coded(text), []])


def model_file(item):
    """The file id of ITEM's model in the world (tools/worldlib/itemworld.py)."""
    from worldlib import itemworld
    return itemworld.model_file_id(item)


def entry_messages(game_txt, agent):
    out = [(323, [agent, 0])]
    listed = items(game_txt)
    late = [i for i in listed if i[4] == "late"]
    for item, kind, flags, text, place, _ in listed:
        if place == "late":
            continue
        if place == "none":
            out.append((349, [item, model_file(item), kind, 0, 0, 0, 0, flags, 0]))
        else:
            out.append(_create(item, kind, flags, text, model_file(item)))
    bag_item = next(i[0] for i in listed if i[4] == "none")
    out.append((318, [agent, 1, 0, BAG_ID, BAG_SIZE, bag_item]))
    out.append((318, [agent, 2, 0, EQUIP_BAG_ID, EQUIP_SLOTS, 0]))
    equipped = {}
    for item, _, _, _, place, slot in listed:
        if place == "bag0":
            out.append((317, [agent, item, BAG_ID, slot]))
        elif place == "equip":
            out.append((317, [agent, item, EQUIP_BAG_ID, slot]))
            equipped[slot] = item
    out.append((319, [agent, int(game_txt["items_gold"])]))
    out.append((326, [agent, 1, equipped.get(0, 0), equipped.get(1, 0)]))
    out.append((311, [0, 0, coded(listed[0][3]), "", "", ""]))
    for item, _, _, _, place, _ in listed:
        if place in ("bag0", "equip"):
            out.append((342, [item, 1, 2, 60]))
    out.append((343, [0, 1]))
    ground = [i for i in listed if i[4] == "ground"]
    for item, _, _, _, _, _ in ground:
        out.append((308, [item, 3, ASSIGN_SECONDS_BITS]))
    out.append((426, [1]))
    for item, kind, flags, text, _, slot in late:
        out.append(_create(item, kind, flags, text, FILE_DOWNLOAD | LATE_FILE))
        out.append((317, [agent, item, BAG_ID, slot]))
    return out


NAN_BITS = 0x7FC00000
HOSTILE_ITEM = 901
HOSTILE_BAG = 900


def hostile_messages(agent):
    """Messages a faulty server might send before the inventory: each is
    dropped with a log line (or, for 308's seconds, bounded), and the
    inventory they leave is removed again before the real one comes."""
    item = HOSTILE_ITEM
    return [
        (324, [agent]),                                    # removed before it exists
        _create(item, 9, 0, 0, 0x1000 + item),
        (317, [agent, item, BAG_ID, 0]),                  # an item before its bag
        _create(1 << 20, 9, 0, 0, 0x1000),                # an id the client keeps no table for
        (349, [item + 1, 0, 9, 0, 0, 0, 0, 0, 0]),        # file id 0
        (323, [agent, 0]),
        (323, [agent, 0]),                                # a second inventory
        (318, [agent, 1, 1, HOSTILE_BAG, 2, 0]),
        (321, [agent]),                                   # takes the bag with it
        (323, [agent, 0]),
        (317, [agent, item, HOSTILE_BAG, 0]),             # into the deleted bag
        (326, [agent, 4, item, 0]),                       # set 4 of 0-3
        (343, [6, 0]),                                    # list 6 of 0-5
        (308, [item, 1, NAN_BITS]),                       # seconds that are not a number
        (321, [agent]),
    ]


def world_enter(game_txt):
    """An entry hook of the "gc" game side (its on_enter option); with the
    option item_hostile=1 the hostile messages come first."""
    def enter(session, options):
        extend(session.channel)
        agent = int(game_txt.get("agent", "7"))
        messages = entry_messages(game_txt, agent)
        if options.get("item_hostile"):
            messages = hostile_messages(agent) + messages
        for msg_id, values in messages:
            session.send_msg(msg_id, values)
    return enter


class MoveAnswer:
    """The game server's model of the demo character's carried bag: a move
    (112) of an item it holds there to a free slot of that bag, or to any
    free slot (255), moves it (330); anything else is refused without an
    answer. serve.log: "item move <item> to <bag id>:<slot>"."""

    def __init__(self, game_txt, log=None):
        self.agent = int(game_txt.get("agent", "7"))
        self.slots = {slot: item for item, _, _, _, place, slot in items(game_txt) if place in ("bag0", "late")}
        self.log = log or (lambda line: None)

    def messages(self, msg_id, values):
        if msg_id != MOVE_TO_BAG or len(values) < 3:
            return []
        item, bag, slot = values[:3]
        source = next((s for s, held in self.slots.items() if held == item), None)
        if source is None or bag != BAG_ID:
            return []
        if slot == ANY_SLOT:
            slot = next((s for s in range(BAG_SIZE) if s not in self.slots), None)
        if slot is None or slot >= BAG_SIZE or slot in self.slots:
            return []
        del self.slots[source]
        self.slots[slot] = item
        self.log("item move %d to %d:%d" % (item, bag, slot))
        return [(ITEM_MOVED, [self.agent, item, bag, slot])]

    def __call__(self, session, msg_id, values):
        for answer_id, answer in self.messages(msg_id, values):
            session.send_msg(answer_id, answer)
