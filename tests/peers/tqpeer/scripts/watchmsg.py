"""The game server's observable games (412, 413) and tournament schedule
(366-376), written from their field-code tables: what the world tells the
demo character when it enters (two games to watch; two tournaments, the
demo character's entry in the first and the matches of its first stage).
With the option watch_hostile=1 the messages outside the protocol come
first: the client must log and drop each and end with the same tables."""

from ..fields import INT, STRING, STRUCT, code

U8, U16, U32 = code(INT, 0, 1), code(INT, 0, 2), code(INT, 0, 4)
SIDE_NAME, TOURNEY_NAME, TAG = (code(STRING, 1, n) for n in (48, 64, 6))
RECORD = [U32, U8, U32, U32, U32, U32, U32, U32, U8, U8, U8, U8, U8, U16, U16, U16, U16, U16, U32, U8, U8, U32, U8]

_TO_CLIENT = {
    366: [], 367: [], 368: RECORD, 369: [U32], 370: [U32], 371: RECORD,
    372: [U32, U16, U8, TOURNEY_NAME], 373: [U32, U16], 374: [U32, U16, U8, TOURNEY_NAME],
    375: [U16, TOURNEY_NAME, TAG, U16, U8, U8, U8, U8, U16, U16, U8, U8, U8, U8, U16, U16, U32, U32, U32, U8],
    376: [U32, U16, U8],
    412: [U32, U16, U16, U8, U8, U8, code(STRUCT, 0, 2), U8, U8, U8, U8, U8, U8, U8, U16, U8, SIDE_NAME],
    413: [],
}

# The games to watch: key -> sides (flags, value, name).
GAMES = [
    (9001, [(1, 3, "Lantern Wardens"), (2, 5, "Harbour Watch")]),
    (9002, [(0, 1, "Tidecallers")]),
]
# The tournaments: id -> (kind, state, seconds to the event); the demo
# character's entry is in the first, whose stage 1 has two matches.
TOURNEYS = {3: (1, 2, 3600), 12: (0, 1, 7200)}
ENTRY = (3, 7, 4, "Lantern Wardens")
STAGE = (3, 1, 2)
MATCHES = [(1, "Lantern Wardens", "LW"), (2, "Harbour Watch", "HW")]


def extend(channel):
    """Adds the rows to a game channel's definitions."""
    channel.server_to_client.update(_TO_CLIENT)


def _record(tourney, kind, state, offset):
    # id, kind, name text, value, age, two values, offset, schedule kind,
    # a value, rounds, a value, current round, five u16, u32, two u8, u32, state
    return [tourney, kind, 59860, 0, 60, 0, 0, offset + 60, 1, 0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, state]


def _game(key, sides):
    return [key, 1, 0, 0, 0, 0, [[flags, value, 0, 0, 0, 0, 0, 0, 0, name] for flags, value, name in sides]]


def _match(first, name, tag):
    return [first, name, tag, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]


def entry_messages(hostile=False):
    """(id, values) of the entry; with hostile=True, first every case that
    lies outside the protocol."""
    out = []
    if hostile:
        out += [
            (367, []),                                                # a list ended that never began
            (369, [40]), (370, [40]), (371, _record(40, 1, 1, 0)),    # tournaments not held
            (368, _record(4096, 1, 1, 0)), (369, [70000]),            # ids beyond the table
            (372, [5000, 1, 4, "x"]), (375, _match(9, "Nobody", "NB")), (376, [4096, 1, 1]),
            (412, _game(9003, [(0, 0, "Gone")])), (413, []),          # a list the next one replaces
        ]
    out.append((366, []))
    if hostile:
        out.append((366, []))                                         # begun twice
    for tourney, (kind, state, offset) in sorted(TOURNEYS.items()):
        out.append((368, _record(tourney, kind, state, offset)))
    out.append((367, []))
    key, value, kind, name = ENTRY
    out.append((372, [key, value, kind, name]))
    for first, name, tag in MATCHES:
        out.append((375, _match(first, name, tag)))
    out.append((376, list(STAGE)))
    for n, (key, sides) in enumerate(GAMES):
        out.append((412, _game(key, sides)))
        if hostile and not n:
            out.append((412, _game(key, [(0, 0, "Again")])))          # one key twice: the first stays
    out.append((413, []))
    return out


def world_enter(session, options):
    """An entry hook of the "gc" game side (its on_enter option)."""
    extend(session.channel)
    for msg_id, values in entry_messages(bool(options.get("watch_hostile"))):
        session.send_msg(msg_id, values)
