"""The mission module's messages on the game channel (client ids 134-148,
server ids 365-432), written from their field-code tables, and what the
game side of the local world says about its map."""

import struct

from .fields import ProtocolError

_TO_SERVER = {
    134: [], 135: [], 136: [], 137: [0x1417, 0x805], 138: [], 139: [0x204, 0x104], 140: [0x404], 141: [],
    142: [0x1005], 143: [0x104, 0x104], 144: [0x700b, 0x6], 145: [0x204], 146: [0x104], 147: [0x104],
    148: [0x404, 0x204, 0x104],
}

_TO_CLIENT = {
    365: [0x104], 377: [0x104], 378: [], 379: [0x104] * 4, 380: [0x1417], 386: [0x8017, 0x404],
    387: [0x8017, 0x10017], 388: [0x8017, 0x404], 390: [0x404], 392: [], 393: [], 397: [],
    398: [0x204, 0x204, 0x404], 399: [0x104, 0x404], 400: [0x204],
    404: [0x404, 0x12, 0x204, 0x104, 0x104, 0x805], 405: [0x4000b, 0x6], 406: [0x104, 0x204, 0x404],
    407: [0x104], 408: [0x50, 0x204, 0x104, 0x404, 0x104, 0x104], 410: [0x204], 414: [0x100c, 0x204, 0x404],
    419: [0x50, 0x204, 0x104, 0x404, 0x104, 0x104, 0x404, 0x12, 0x204, 0x104, 0x104, 0x1417, 0x805],
    420: [0x1805, 0x404, 0x104, 0x204, 0x104, 0x404], 421: [0x104, 0x104, 0x404, 0x7a17, 0x404, 0x7a17, 0x404,
                                                          0x104, 0x104],
    425: [0x104], 426: [0x404], 427: [0x204, 0x404, 0x404, 0x1417],
    428: [0x204, 0x404, 0x104, 0x104, 0x104, 0x1417], 430: [0x7a17], 431: [0x404],
}


# The agents' clock messages: a client whose frame stalls sends them at any
# time, so the map's traffic passes them by.
_CLOCK = {10: [], 11: []}


def extend(channel):
    """Adds the mission rows (and the agents' clock messages) to a game
    channel's definitions."""
    channel.client_to_server.update(_TO_SERVER)
    channel.client_to_server.update(_CLOCK)
    channel.server_to_client.update(_TO_CLIENT)


def phase_data(ids):
    """Manifest phase data: u16 count, u32 first id, then one step per id."""
    out = bytearray(struct.pack("<HI", len(ids), ids[0] if ids else 0)) if ids else bytearray(b"\0\0")
    for prev, cur in zip(ids, ids[1:]):
        step = cur - prev
        if 1 <= step <= 254:
            out.append(step - 1)
        elif 255 <= step <= 255 + 0xFFFF:
            out += bytes([254]) + struct.pack("<H", step - 255)
        else:
            out += bytes([255]) + struct.pack("<I", step & 0xFFFFFFFF)
    return bytes(out)


def _float_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def _ints(text):
    return [int(x) for x in text.split(",") if x]


# Messages outside the protocol, sent before the real ones: the client must
# log and drop each, and its traffic stays the same.
HOSTILE = {
    "ids": lambda m: [(408, [5, 877, 0, 1, 0, 0]), (408, [70000, m["map"], 0, 1, 0, 0]),
                      (408, [0x30000005, m["map"], 0, 1, 0, 0]), (400, [0xFFFF]),
                      (420, [bytes(24), 1, 0xFD, 877, 1, 0]), (414, [[(900, 1)]])],
    "manifest": lambda m: [(407, [5]), (405, [2, b"\1\0"]), (407, [1]), (405, [3, b"\1\0\0"]),
                           (406, [4, m["map"], 1]), (406, [0, 877, 1])],
    "kind": lambda m: [(408, [m["player"], m["map"], 7, 1, 0, 0])],
}


def play_map(session, options, log):
    """The game side's map: 408 (and again with map_twice=1), the map's
    manifest (type 0, its file ids), then, once the client reports the
    manifest's files complete (134), 419 (first of all with map_early=1)
    and 397: the map is entered only when its files are held, as the client
    loads it at once and, once a map is loaded, no longer stores the files
    of a map's manifest. Reads the client's messages and checks them against map_expect=
    (default 143,144,134: each once, in any order). The options: map=id, map_kind, map_district,
    map_lang, map_player, map_mapfile, map_manifest=id,id,..., map_name,
    map_version, map_hostile=ids,manifest,kind (messages outside the
    protocol sent first), map_flags (the player's flags, 365, sent last); their own prefix keeps them apart from the
    authentication side's options."""
    m = {
        "player": int(options.get("map_player", 7)), "map": int(options["map"]), "kind": int(options.get("map_kind", 0)),
        "district": int(options.get("map_district", 1)), "lang": int(options.get("map_lang", 0)),
        "mapfile": int(options.get("map_mapfile", 0)),
    }
    describe = (408, [m["player"], m["map"], m["kind"], m["district"], m["lang"], 0])
    # The map's start point (start=x,y), where the world's agents place the player.
    start = [float(v) for v in options.get("start", "0,0").split(",")]
    enter = (419, [m["player"], m["map"], m["kind"], m["district"], m["lang"], 0, m["mapfile"],
                   (_float_bits(start[0]), _float_bits(start[1])), 0, 0, 0, options.get("map_name", "Aldis Fen"),
                   bytes(8)])
    script = []
    hostile = options.get("map_hostile", "")
    for name in [h for h in hostile.split(",") if h]:
        if name in HOSTILE:
            script += HOSTILE[name](m)
    if options.get("map_early"):
        script.append(enter)
    script.append(describe)
    if options.get("map_twice"):
        script.append(describe)
    files = _ints(options.get("map_manifest", ""))
    data = phase_data(files)
    script += [(407, [0]), (407, [1])]
    for pos in range(0, len(data), 1024):
        piece = data[pos:pos + 1024]
        script.append((405, [len(piece), piece]))
    script.append((406, [0, m["map"], int(options.get("map_version", 1))]))
    entry = [] if options.get("map_early") else [enter]
    entry.append((397, []))
    expect = _ints(options.get("map_expect", "143,144,134"))
    seen = []

    def send(messages):
        try:
            for msg_id, values in messages:
                session.send_msg(msg_id, values)
                log("game sent %d" % msg_id)
        except OSError:
            log("game: the client left")
            return False
        return True

    def read(until):
        while len(seen) < len(expect) and not until():
            try:
                msg_id, _ = session.recv_msg()
            except (EOFError, OSError):
                # A client that quits early (a test that only logs in) is no fault.
                log("game: the client left after %s" % ",".join(str(i) for i in seen))
                return False
            if msg_id in _CLOCK:
                log("game clock %d" % msg_id)
                continue
            log("game %d" % msg_id)
            seen.append(msg_id)
            # Each once, in any order: the ready message waits for the connection
            # result and the manifest's completion for the download layer.
            if any(seen.count(i) > expect.count(i) for i in seen):
                raise ProtocolError("the client sent %s, not %s" % (seen, expect))
        return True

    if not send(script):
        return
    # The manifest's completion first, when it is expected at all.
    if not read(lambda: 134 in seen or 134 not in expect):
        return
    if not send(entry) or not read(lambda: False):
        return
    log("game traffic as expected: %s" % ",".join(str(i) for i in expect))
    # The player's flags (map_flags=bits), sent once the client is on the
    # map: the client then checks its path maps against the map's stored
    # checksum.
    if "map_flags" in options:
        send([(365, [int(options["map_flags"])])])
