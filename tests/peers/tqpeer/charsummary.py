"""The character summary record that the character list carries for each
character (version 6 written; versions 3 to 5 read and converted), written
apart from the client's codec so that each checks the other.

    python3 -m tqpeer.charsummary < lines of hexadecimal records
prints, for each line, "fail" or the 28 words of the summary and the
converted flag, in the client's order."""

import struct
import sys

VERSION = 6
MAX_ITEMS = 5
HEADER = 37

FIELDS = ("word0", "nibble", "id", "items", "five", "value16", "value32", "bit_a", "four", "bit_b")


def summary(word0=0, nibble=0, id=bytes(16), items=(), five=0, value16=0, value32=0, bit_a=0, four=0, bit_b=0):
    """A summary as a dict; items are (id, value, extra) triples."""
    return {"word0": word0, "nibble": nibble, "id": bytes(id), "items": [tuple(i) for i in items], "five": five,
            "value16": value16, "value32": value32, "bit_a": bit_a, "four": four, "bit_b": bit_b}


def pack(s):
    assert len(s["items"]) <= MAX_ITEMS and len(s["id"]) == 16
    bits = s["nibble"] | s["five"] << 4 | s["bit_a"] << 9 | s["four"] << 10 | s["bit_b"] << 14
    out = struct.pack("<HHII", VERSION, s["value16"], s["value32"], s["word0"]) + s["id"]
    out += struct.pack("<IB", bits, len(s["items"])) + bytes(4)
    for item_id, value, extra in s["items"]:
        out += struct.pack("<HHB", item_id, value, extra)
    return out


def _items(data, offset, count, size):
    return [struct.unpack_from("<HH", data, offset + i * 4) + (0,) for i in range(count)] if size == 4 else \
        [struct.unpack_from("<HHB", data, offset + i * 5) for i in range(count)]


def unpack(data):
    """(summary, converted) or None."""
    if len(data) < 2:
        return None
    version = struct.unpack_from("<H", data)[0]
    if version < 3 or version > VERSION or len(data) < HEADER:
        return None
    value16, value32, word0 = struct.unpack_from("<HII", data, 2)
    if version == 3:
        count = data[32]
        if count > MAX_ITEMS or len(data) < 33 + 4 * count:
            return None
        kind = (word0 >> 20) & 15
        return summary(word0, 2 if kind in (7, 8) else 1, data[16:32], _items(data, 33, count, 4), 0,
                       value16, value32, 0, 0, 1), True
    count = data[32]
    item_size = 5 if version == 6 else 4
    if count > MAX_ITEMS or len(data) < HEADER + item_size * count:
        return None
    bits = struct.unpack_from("<I", data, 28)[0]
    bit_b = (bits >> 14) & 1 if version >= 5 else 1
    return summary(word0, bits & 15, data[12:28], _items(data, HEADER, count, item_size), (bits >> 4) & 31,
                   value16, value32, (bits >> 9) & 1, (bits >> 10) & 15, bit_b), False


def words(s):
    ids = [i[0] for i in s["items"]] + [0] * (MAX_ITEMS - len(s["items"]))
    values = [i[1] for i in s["items"]] + [0] * (MAX_ITEMS - len(s["items"]))
    extras = [i[2] for i in s["items"]] + [0] * (MAX_ITEMS - len(s["items"]))
    return [s["word0"], s["nibble"]] + list(struct.unpack("<4I", s["id"])) + [len(s["items"])] + ids + values + \
        extras + [s["five"], s["value16"], s["value32"], s["bit_a"], s["four"], s["bit_b"]]


# The fields as the character list reads them: appearance word0 (profession
# in bits 20-23, sex in bit 0), campaign the nibble, level the five-bit
# value, map value16, its tag value32, PvP bit A, the secondary profession
# the four-bit value (11: none), the stats flag bit B.
TAG = 0x6E657762
NO_SECONDARY = 11


def character(profession, sex, level, campaign=1, map_id=0, secondary=NO_SECONDARY, items=(), pvp=0):
    return pack(summary(word0=profession << 20 | sex, nibble=campaign, items=items, five=level, value16=map_id,
                        value32=TAG, bit_a=pvp, four=secondary, bit_b=1))


def demo_summaries(game_txt, names, map_id=None):
    """The account's characters as the world's auth server lists them: the
    first is the demo character on the world's map (MAP_ID when given: the
    map the game server puts it on), the others stand on the same map with
    professions and looks of their own."""
    if map_id is None:
        map_id = int(game_txt.get("map", "0"))
    profession, _, secondary = game_txt.get("profession", "1 0").partition(" ")
    # A summary's items are composite ids of the character's profession, not
    # the item ids it carries.
    from worldlib import compositeworld
    worn = [(cid, 0, 0) for cid in compositeworld.worn_items(int(profession))][:MAX_ITEMS]
    out = {}
    for i, name in enumerate(names):
        if i == 0:
            out[name] = character(int(profession), 0, 20, 1, map_id, int(secondary or 0) or NO_SECONDARY, worn)
        else:
            out[name] = character(1 + (int(profession) + 3 * i) % 10, i % 2, 3 + i, 1, map_id)
    return out


def main():
    for line in sys.stdin:
        result = unpack(bytes.fromhex(line.strip()))
        if result is None:
            print("fail")
        else:
            print(" ".join(str(w) for w in words(result[0])), int(result[1]))


if __name__ == "__main__":
    main()
