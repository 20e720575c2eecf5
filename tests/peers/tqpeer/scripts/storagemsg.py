"""The game server's account storage for the demo character: its storage
bags and stored gold on entry, the storage window when the character talks
to the keeper, deposits and withdrawals of items between
the satchel and storage, and gold transfers. serve.log: "storage open",
"storage move <item> to <bag id>:<slot>", "storage gold <carried>
<stored>"."""

from . import itemmsg, saymsg

# The keeper's agent, who opens storage when talked to.
KEEPER = 15
TALK = 55
GAME_VIEW_EVENT = 130
# Storage bags: bag type 4 in bag slots 7 on, their ids and sizes.
BAG_TYPE_STORAGE = 4
FIRST_BAG_SLOT = 7
STORAGE_BAGS = ((700, 10), (701, 10))
# The material storage: bag type 5 in bag slot 5, a place per element. It
# takes no deposit here: the world's goods are no materials.
BAG_TYPE_MATERIAL = 5
MATERIAL_BAG_SLOT = 5
MATERIAL_BAG = (703, 41)
# The storage window's record: value bit 0 asks for the material page.
OPEN_VALUE = 1
STORED_GOLD = 1200
ITEM_MOVED = itemmsg.ITEM_MOVED
MOVE_TO_BAG = itemmsg.MOVE_TO_BAG
TRANSFER_GOLD = 122
GOLD_ADD, GOLD_REMOVE = 319, 334
STORED_ADD, STORED_REMOVE = 320, 335
MAX_CARRIED, MAX_STORED = 100000, 1000000

_TO_CLIENT = {STORED_ADD: [0x204, 0x404], STORED_REMOVE: [0x204, 0x404]}
_TO_SERVER = {TRANSFER_GOLD: [0x404, 0x404]}


def extend(channel):
    channel.server_to_client.update(_TO_CLIENT)
    channel.client_to_server.update(_TO_SERVER)


def entry_messages(agent):
    out = [(318, [agent, BAG_TYPE_STORAGE, FIRST_BAG_SLOT + n, bag, size, 0])
           for n, (bag, size) in enumerate(STORAGE_BAGS)]
    out.append((318, [agent, BAG_TYPE_MATERIAL, MATERIAL_BAG_SLOT, MATERIAL_BAG[0], MATERIAL_BAG[1], 0]))
    out.append((STORED_ADD, [agent, STORED_GOLD]))
    return out


class StorageAnswer:
    """The storage half of the game server's inventory model; the satchel's
    half is the MoveAnswer it shares its slots with. A move (112) of a
    satchel item to a free storage slot, or of a stored item to a free slot
    of the satchel or of storage, moves it (330); a transfer (122) that
    keeps the sum and the limits moves the gold; anything else is refused
    without an answer."""

    def __init__(self, game_txt, satchel, log=None):
        self.agent = int(game_txt.get("agent", "7"))
        self.satchel = satchel
        self.stored = {}  # (bag id, slot) -> item
        self.gold = int(game_txt["items_gold"])
        self.stored_gold = STORED_GOLD
        self.log = log or (lambda line: None)
        self.sizes = dict(STORAGE_BAGS)

    def _free(self, bag, slot):
        if bag == itemmsg.BAG_ID:
            taken = self.satchel.slots
            if slot == itemmsg.ANY_SLOT:
                slot = next((s for s in range(itemmsg.BAG_SIZE) if s not in taken), None)
            return slot if slot is not None and slot < itemmsg.BAG_SIZE and slot not in taken else None
        size = self.sizes.get(bag)
        if size is None:
            return None
        if slot == itemmsg.ANY_SLOT:
            slot = next((s for s in range(size) if (bag, s) not in self.stored), None)
        return slot if slot is not None and slot < size and (bag, slot) not in self.stored else None

    def _move(self, item, bag, slot):
        in_satchel = next((s for s, held in self.satchel.slots.items() if held == item), None)
        in_storage = next((key for key, held in self.stored.items() if held == item), None)
        if in_satchel is not None and bag not in self.sizes:
            return []  # the satchel's own moves are MoveAnswer's
        if in_satchel is None and in_storage is None:
            return []
        slot = self._free(bag, slot)
        if slot is None:
            return []
        if in_satchel is not None:
            del self.satchel.slots[in_satchel]
        else:
            del self.stored[in_storage]
        if bag == itemmsg.BAG_ID:
            self.satchel.slots[slot] = item
        else:
            self.stored[(bag, slot)] = item
        self.log("storage move %d to %d:%d" % (item, bag, slot))
        return [(ITEM_MOVED, [self.agent, item, bag, slot])]

    def _transfer(self, carried, stored):
        if (carried + stored != self.gold + self.stored_gold or carried > MAX_CARRIED or stored > MAX_STORED
                or carried == self.gold):
            return []
        out = []
        if carried < self.gold:
            out += [(GOLD_REMOVE, [self.agent, self.gold - carried]), (STORED_ADD, [self.agent, stored - self.stored_gold])]
        else:
            out += [(STORED_REMOVE, [self.agent, self.stored_gold - stored]), (GOLD_ADD, [self.agent, carried - self.gold])]
        self.gold, self.stored_gold = carried, stored
        self.log("storage gold %d %d" % (carried, stored))
        return out

    def messages(self, msg_id, values):
        if saymsg.is_talk(msg_id, values, KEEPER):
            self.log("storage open")
            return [(GAME_VIEW_EVENT, [KEEPER, 0, OPEN_VALUE])]
        if msg_id == MOVE_TO_BAG and len(values) >= 3:
            return self._move(*values[:3])
        if msg_id == TRANSFER_GOLD and len(values) >= 2:
            return self._transfer(*values[:2])
        return []

    def __call__(self, session, msg_id, values):
        for answer_id, answer in self.messages(msg_id, values):
            session.send_msg(answer_id, answer)


def world_enter(game_txt):
    def enter(session, options):
        extend(session.channel)
        for msg_id, values in entry_messages(int(game_txt.get("agent", "7"))):
            session.send_msg(msg_id, values)
    return enter
