"""The game server's cinematic messages (253-260): once the demo character
stands in the world, a short cut-scene at its start point. The camera looks
at the point from afar and swings in while its field of view narrows, the
screen fades in, a subtitle in the world's texts shows, a sound plays, and
the screen fades to black before the end. The script goes in blocks (259),
binds the demo character to a token (257), begins (258), starts step 1
(255) and is finished at once (260): the client ends it when its last
statement has run.

With the option cine_hostile=1 every mend's case comes first and the
cut-scene carries hostile statements: messages out of step, script data
past 1 MiB, statements without a parameter list and of 95, a block while a
cut-scene plays, a step past the script, a volume statement of category 4
and of volume 101, a camera distance of 0 and repeats that schedule past
the cap. Each is logged and dropped; the cut-scene still plays out."""

import struct

from .charmsg import coded

U8, U16, U32 = 0x104, 0x204, 0x404
NAME = 0x5017  # a string of 80 units
BLOCK_COUNT, BLOCK = 0x4000b, 0x6  # at most 1024 bytes, then the bytes

_TO_CLIENT = {253: [], 254: [U8, U8], 255: [U8], 256: [U8], 257: [U32, U16, NAME], 258: [], 259: [BLOCK_COUNT, BLOCK],
              260: []}

BLOCK_BYTES = 1024
# The demo character's token and the point looked at (a position token at
# the terrain's height under the start point).
CHARACTER_TOKEN = 7
POINT = 1
# The sound it plays: the world's whisper (sndwriter.py), at 80 %.
SOUND = (152357, 80)
# Milliseconds: the fade in, the subtitle, the sound, the swing, the fade
# out and how long it lasts; the subtitle shows for seconds.
FADE_IN = 500
SUBTITLE_AT, SUBTITLE_SECONDS = 200, 3
SOUND_AT = 300
SWING_AT = 1500
FADE_OUT_AT, FADE_OUT = 1800, 400
# The camera: far (distance, yaw and pitch in degrees), then near, with the
# field of view it narrows to (degrees).
FAR = (600, 200, 30)
NEAR = (300, 90, 20)
NEAR_FOV = 50
# Angle flags: blend, easing out; field of view: blend, easing in.
EASE_OUT, EASE_IN = 0x10, 0x08
# The group of the hostile repeats.
HOSTILE_GROUP = 9


def _head(kind, ms, step=1, group=0):
    """Statement byte, group token (the scripts carry one), step and time."""
    return struct.pack("<BBBi", kind, group, step, ms)


def _text(text):
    return text.encode("utf-16-le") + b"\0\0"


def script(subtitle_id, start, hostile=False):
    """The cut-scene's script data (token flag on)."""
    out = bytearray([1])
    out += struct.pack("<BBii", 9, POINT, int(start[0]), int(start[1]))
    out += _head(10, 0) + struct.pack("<H", FADE_IN)
    out += _head(30, 0) + bytes([POINT, 0])
    out += _head(23, 0) + struct.pack("<HhbB", FAR[0], FAR[1], FAR[2], 0)
    out += _head(34, SUBTITLE_AT) + _text(coded(subtitle_id)) + bytes([SUBTITLE_SECONDS])
    out += _head(14, SOUND_AT) + struct.pack("<IB", *SOUND)
    out += _head(23, SWING_AT) + struct.pack("<HhbB", NEAR[0], NEAR[1], NEAR[2], EASE_OUT | 1)
    out += _head(25, SWING_AT) + struct.pack("<bB", NEAR_FOV, EASE_IN)
    if hostile:
        # Sound categories stop at 3 and volumes at 100.
        out += _head(13, 100) + struct.pack("<BBH", 4, 50, 100)
        out += _head(13, 100) + struct.pack("<BBH", 0, 101, 100)
        # A distance of 0 keeps the camera where the swing left it.
        out += _head(23, SWING_AT + 100) + struct.pack("<HhbB", 0, 0, 0, 0)
        # Two repeats of a group that holds them both: the work doubles
        # with every run until the cap.
        out += _head(1, 600, group=HOSTILE_GROUP) + struct.pack("<I", 0)
        out += _head(90, 600, group=HOSTILE_GROUP) + bytes([255])
        out += _head(90, 600, group=HOSTILE_GROUP) + bytes([255])
    out += _head(11, FADE_OUT_AT) + struct.pack("<H", FADE_OUT)
    return bytes(out)


def blocks(data):
    """259 messages of data, then the one that builds the script."""
    out = [(259, [len(data[i:i + BLOCK_BYTES]), data[i:i + BLOCK_BYTES]]) for i in range(0, len(data), BLOCK_BYTES)]
    return out + [(259, [0, b""])]


def hostile_messages(character_agent):
    """Every case before a script, and the scripts the client refuses in
    part. Each built script ends the one before it ("already running")."""
    out = [(255, [1]), (257, [CHARACTER_TOKEN, character_agent, "x"]), (258, []), (260, [])]
    # Past 1 MiB: the data is dropped and an empty script is built.
    out += blocks(bytes(BLOCK_BYTES) * (1024 + 1))
    # Statement 2 has no parameter list; 95 is past the table. The
    # placeholders before them stay.
    for bad in (2, 95):
        out += blocks(bytes([1]) + _head(1, 0) + struct.pack("<I", 0) + bytes([bad, 0, 1]))
    # A block while a cut-scene plays ends it; the block makes a script of a
    # placeholder only.
    out += [(256, [0])] + blocks(bytes([0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0]))
    return out


def world_messages(subtitle_id, start, character_agent, character_name, hostile=False):
    out = blocks(script(subtitle_id, start, hostile))
    out += [(257, [CHARACTER_TOKEN, character_agent, character_name]), (258, []), (255, [1])]
    if hostile:
        out.append((255, [200]))
    return out + [(260, [])]


def world_ready(game_txt, character_name):
    """A hook for a character that stands in the world (the agents' on_world
    option)."""
    subtitle_id = int(game_txt["cine_subtitle"].split()[0])

    def ready(session, options):
        session.channel.server_to_client.update(_TO_CLIENT)
        start = [float(v) for v in options.get("start", "0,0").split(",")]
        agent = int(options.get("char_agent", "0") or 0)
        hostile = bool(options.get("cine_hostile"))
        if hostile:
            for msg_id, values in hostile_messages(agent):
                session.send_msg(msg_id, values)
        for msg_id, values in world_messages(subtitle_id, start, agent, character_name, hostile):
            session.send_msg(msg_id, values)
    return ready
