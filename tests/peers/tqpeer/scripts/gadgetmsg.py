"""The game server's gadget messages (262-276) and the mission clock,
progress bar and feat messages (381-385, 401, 402, 415-418): what the world
shows the demo character once it stands in the world. Two gadgets (a door
and a chest, agents of definition 2), a prop's state, the mission clock, a
progress bar and a closed feat set. With the option gadget_hostile=1 every
mend's case comes first; each is dropped with a log line and changes
nothing."""

import struct

from .agents import create

U8, U16, U32 = 0x104, 0x204, 0x404
NAME, TEXT, FEAT_TEXT, SUB_TEXT = 0x2017, 0x7a17, 0x4017, 0x1417

_TO_CLIENT = {
    262: [0x10, U32, U32, U8, NAME], 263: [0x10], 264: [U32, TEXT], 265: [U8, TEXT, U32, U16], 266: [TEXT],
    267: [U32], 268: [U32], 269: [U16, U8, U32], 270: [U16, U8], 271: [U16, U32], 272: [U16, U32, U32],
    273: [U32, U8], 274: [U32, NAME], 275: [U32, U32], 276: [U32, U32],
    381: [], 382: [U32], 383: [TEXT, U8, U32, U32], 384: [U32], 385: [TEXT, U8],
    401: [U16, U8, U8, U8, U32, FEAT_TEXT, 0x80c, SUB_TEXT], 402: [U16, U8],
    415: [U8, TEXT, TEXT, U8, U32, U32, U32, U32], 416: [U8], 417: [U8, U8, U32, U32, U32, U32],
    418: [U8, TEXT, TEXT],
}

GADGET_AGENT_DEF = 2
# Definition index, agent, English name; the chest is renamed once placed.
DOOR = (1, 60, "Harbour Door")
CHEST = (2, 61, "Sea Chest")
# Where each stands from the start point: behind it, side by side. In front
# they would stand between the first camera and the pond whose shore the
# road test looks at.
DOOR_OFFSET = (-60.0, 30.0)
CHEST_OFFSET = (-60.0, -30.0)
CHEST_NAME = "Warden's Chest"
PROP = 3
CLOCK = ("Tide turns", 600000)  # text, duration in ms
BAR = (2, "Raising the gate", "Hold to raise", 0.25)  # id, text, tooltip, value
FEAT = (300, 2, "Harbour Watch", ("first", "second"))  # a, b, text, sub-texts


def _bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def hostile_messages():
    """Every case outside the protocol: definitions beyond 16 bits, states
    of 26 and more, colours above 7, teams the mission client does not
    know, bars of 32 and more or not held, a second bar of one id, and
    collected text beyond 64 KiB."""
    out = [(262, [70000, 1, 0, 0, "Huge"]), (263, [65536]),
           (269, [PROP, 26, 1]), (270, [PROP, 8]), (271, [PROP, 4242]),
           (415, [40, "x", "", 0, 0, 0, 0, 0]), (415, [BAR[0], "First", "", 0, 0, 0, 0, 0]),
           (415, [BAR[0], "Again", "", 0, 0, 0, 0, 0]), (416, [BAR[0]]),
           (417, [BAR[0], 0, 0, 0, 0, 0]), (418, [9, "x", "x"]), (416, [31])]
    out += [(266, ["y" * 121])] * 280
    out.append((267, [1]))
    return out


def world_messages():
    # The gadgets' records name their models (tools/worldlib/fightworld.py),
    # unscaled; the chest is selectable.
    from worldlib import fightworld
    out = [(262, [DOOR[0], *fightworld.door_record(), DOOR[2]]),
           (262, [CHEST[0], *fightworld.chest_record(), CHEST[2]])]
    out += [(274, [CHEST[1], CHEST_NAME]), (276, [DOOR[1], 0x20]), (269, [PROP, 2, 1]),
            (383, [CLOCK[0], 0, 1000, CLOCK[1]]),
            (415, [BAR[0], BAR[1], BAR[2], 0, _bits(0.0), _bits(BAR[3]), 1, 2]),
            (401, [FEAT[0], 1, FEAT[1], 0, 5, FEAT[2], [[s] for s in FEAT[3]]]), (402, [FEAT[0], FEAT[1]])]
    return out


def world_ready(session, options):
    """A hook for a character that stands in the world (the agents' on_world
    option)."""
    session.channel.server_to_client.update(_TO_CLIENT)
    if options.get("gadget_hostile"):
        for msg_id, values in hostile_messages():
            session.send_msg(msg_id, values, check=msg_id not in (262, 263))
    start = [float(v) for v in options.get("start", "0,0").split(",")]
    session.send_msg(*world_messages()[0])
    session.send_msg(*world_messages()[1])
    for (index, agent, _), offset in ((DOOR, DOOR_OFFSET), (CHEST, CHEST_OFFSET)):
        session.send(create(agent, start[0] + offset[0], start[1] + offset[1], agent_def=GADGET_AGENT_DEF,
                            data=index, time_point=1))
    for msg_id, values in world_messages()[2:]:
        session.send_msg(msg_id, values)
