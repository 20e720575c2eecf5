"""The game server's agent messages: 30 to 47 to the client and the client's
clock messages 10 and 11 back, on the game channel (key 0).

The layouts are written from the byte tables of the messages (u16 id, then
the fields packed little-endian without padding), not from the field codes
the client registers, so that a fault in the client's codes shows here."""

import math
import select
import struct
import time

from ..channels import GAME_CHANNEL
from ..fields import Channel, ProtocolError
from . import script
from .gc import AUTH_HEADER, BUILD, GAME_HEADER_WORD, PRODUCT, _auth

# Field layouts after the id; "f" is a float, also where a u32 holds one.
LAYOUTS = {
    30: "I",                                  # elapsed ms
    31: "I",                                  # time
    32: "IIBB2fH2fBfffIfIIII2f2fHI2fH",       # see create()
    33: "I",
    34: "II",                                 # agent, value
    35: "II",                                 # agent, checksum
    36: "II",                                 # agent, data
    37: "I2fB",                               # agent, direction, facing
    38: "IB",                                 # agent, flags
    39: "If",                                 # agent, maximum speed
    40: "I",
    41: "I2fHH",                              # agent, target, target plane, current plane
    42: "I2fHHI",                             # ... and the target agent
    43: "IfB",                                # agent, move speed, facing
    44: "I2fH",                               # agent, point, plane
    45: "I",
    46: "Iff",                                # agent, angle, rate
    47: "II",                                 # agent, team token
}
SIZES = {30: 6, 31: 6, 32: 99, 33: 6, 34: 10, 35: 10, 36: 10, 37: 15, 38: 7, 39: 10, 40: 6, 41: 18, 42: 22,
         43: 11, 44: 16, 45: 6, 46: 14, 47: 10}
for _id, _layout in LAYOUTS.items():
    assert 2 + struct.calcsize("<" + _layout) == SIZES[_id], _id

CLOCK_STALLED = 10
CLOCK_RESUMED = 11

# The client's messages on channel 0: the game's own and the agents' two.
CHANNEL = Channel({**GAME_CHANNEL.client_to_server, CLOCK_STALLED: [], CLOCK_RESUMED: []},
                  GAME_CHANNEL.server_to_client)


def message(msg_id, *values):
    return struct.pack("<H", msg_id) + struct.pack("<" + LAYOUTS[msg_id], *values)


def create(agent, x, y, agent_def=1, flags=0, data=0, heading=(1.0, 0.0), facing=0, max_speed=100.0,
           move_speed=1.0, radius=20.0, team=0, team_radius=10.0, time_point=0):
    """Message 32 of an agent standing still at (x, y) on plane 0."""
    return message(32, agent, data, agent_def, flags, x, y, 0, heading[0], heading[1], facing, max_speed,
                   move_speed, radius, team, team_radius, 0, 0, time_point, 0, 0.0, 0.0, x, y, 0, 0, x, y, 0)


def move(agent, x, y):
    return message(41, agent, x, y, 0, 0)


class Agents:
    """The game side of one connection: sends agent messages, reads what
    the client sends."""

    def __init__(self, session):
        self.s = session
        # What the session spoke before (the characters' and the map's
        # messages of the world's game side) it still speaks.
        before = session.channel
        self.s.channel = Channel({**before.client_to_server, **CHANNEL.client_to_server},
                                 {**CHANNEL.server_to_client, **before.server_to_client})
        self.time = 0

    def send(self, *messages):
        self.s.send(b"".join(messages))

    def reset(self, t):
        self.time = t
        self.send(message(31, t))

    def sync(self, ms):
        self.time = (self.time + ms) & 0xFFFFFFFF
        self.send(message(30, ms))

    def expect(self, wanted):
        """The client's next agent message (the game's own 8 and 9 aside)."""
        while True:
            msg_id, _ = self.s.recv_msg()
            if msg_id in (8, 9):
                continue
            if msg_id != wanted:
                raise ProtocolError("client message %d, expected %d" % (msg_id, wanted))
            return


def open_game(session):
    """The game connection's header and key exchange (after its first
    word)."""
    header = session.recv_plain(60)
    build, product = struct.unpack("<2I", header[:8])
    if build != BUILD or product != PRODUCT:
        raise ProtocolError("game header build %d product %d" % (build, product))
    session.channel = CHANNEL
    session.handshake()


# The scripted run's values (the client's test reads the same numbers).
T0 = 100000
PLAYER, WALKER, TURNER, LEAVER = 1, 2, 3, 4
MARKER = 0x600D


def hostile(nan_agent=7):
    """Messages that break the server's obligations: each is dropped with a
    log line and changes nothing. nan_agent is a free id for the creation
    at no position."""
    nan = float("nan")
    return [
        move(99, 0.0, 0.0),                                      # unknown agent
        create(WALKER, 0.0, 0.0),                                # created twice
        create(70000, 0.0, 0.0),                                 # id beyond the protocol's
        create(5, 0.0, 0.0, agent_def=7),                        # definition without factory
        create(6, 0.0, 0.0, radius=20.0, team_radius=50.0),      # team radius above bounding radius
        create(nan_agent, nan, 0.0),                             # not a position
        move(WALKER, 1.0e7, 0.0),                                # outside the world
        message(30, 0x80000000),                                 # elapsed time of 2^31 ms
        message(46, TURNER, nan, 1.0),                           # not an angle
        message(39, WALKER, math.inf),                           # infinite speed
        message(44, WALKER, -1.0e7, 0.0, 0),                     # teleport outside the world
        message(33, LEAVER),                                     # removed already
        message(35, WALKER, 0x12345678),                         # another position than the client's
    ]


def scripted(session, options):
    """A fixed run: four agents created, one walks, one turns, one goes;
    then (hostile=1) every hostile case; then message 34 with MARKER for
    the player's agent. With stall=1 it then waits for the client's
    message 10, teleports the player's agent (a correction of the client's
    own move) with a time synchronisation, and waits for message 11."""
    a = Agents(session)
    a.reset(T0)
    a.send(create(PLAYER, 0.0, 0.0, max_speed=200.0, team=1, time_point=T0),
           create(WALKER, -600.0, 300.0, time_point=T0),
           create(TURNER, 400.0, -400.0, time_point=T0),
           create(LEAVER, 800.0, 800.0, time_point=T0))
    # 500 units at 100 a second: five seconds; a quarter turn in one.
    a.send(move(WALKER, -100.0, 300.0), message(46, TURNER, math.pi / 2, math.pi / 2))
    for _ in range(3):
        a.sync(1000)
    a.send(message(33, LEAVER), message(47, TURNER, 7))
    for _ in range(3):
        a.sync(1000)
    if options.get("hostile"):
        a.send(*hostile())
    a.send(message(34, PLAYER, MARKER))
    if options.get("stall"):
        a.expect(CLOCK_STALLED)
        a.send(message(44, PLAYER, 1000.0, -1000.0, 0), message(30, 500))
        a.expect(CLOCK_RESUMED)
    session.wait_closed()


# The world's agents: the demo character at the start point and two NPCs
# walking between their two points.
WORLD_SYNC_MS = 100
WORLD_NPCS = ((2, (-800.0, 400.0), (-200.0, 400.0)), (3, (300.0, -600.0), (300.0, 0.0)))
WORLD_NPC_SPEED = 120.0
# With the option warden_still=1 the first NPC (the harbour warden) stands
# this far from the demo character's start instead of walking, in front of
# the camera and facing it, for a test to talk to it.
WARDEN_STILL_AT = (0.0, 300.0)
# NPCs that stand at their point, facing north: the guild clerk by the
# harbour office, out of the start's view. With clerk_still=1 it stands this
# far from the demo character's start instead, beside the still warden.
WORLD_STILL_NPCS = ((14, (-800.0, -400.0)),)
CLERK_STILL_AT = (250.0, 300.0)
# The keeper of the account storage stands in the mender's quarter; with
# keeper_still=1 it stands where the still warden would, the same way.
WORLD_KEEPER = 15
KEEPER_AT = (600.0, -600.0)
KEEPER_STILL_AT = (0.0, 300.0)
# The townsfolk one talks to (the warden, the net mender, the guild clerk,
# the keeper) are nobody's foes: their non-combatants' team token makes a
# double click on them talk.
WORLD_TALKERS = (2, 3, 14, WORLD_KEEPER)
WORLD_TALKER_TEAM = 0x6E6F6E63
# A visitor that comes, walks, turns and goes once every WORLD_VISIT_MS of
# the world's clock: created standing at the first point, it walks to the
# second, where the server checks its position (35, the client's server-side
# copy must hold the point exactly) and turns it to WORLD_VISIT_ANGLE; then it
# is removed. Times are from the start of each visit.
WORLD_VISITOR = 11
WORLD_VISIT = ((-400.0, -200.0), (-400.0, 200.0))
WORLD_VISIT_MS = 6000
WORLD_VISIT_SPEED = 200.0
WORLD_VISIT_ANGLE = -math.pi / 2
WORLD_VISIT_TURN_RATE = math.pi
WORLD_VISIT_TIMES = (500, 2700, 4700)  # created and walking, checked and turning, removed
# Message 34's bit for the agent the client controls.
CONTROLLED = 0x1
# And its bit for the local player's state, which starts afresh when the
# player's character is placed on a map: the client's game view opens on it.
LOCAL_RESET = 0x2
# The character message of an agent's nine equipment slots.
CHAR_EQUIP_SET_ALL = 109
# The creation at no position of the hostile list, with an id that is free.
WORLD_HOSTILE_NAN_AGENT = 12
# Items on the ground: agents of definition 4 whose data is the item, from
# this id on, at the demo character's point (the only point of a world whose
# map gives the client no bounds).
ITEM_AGENT_DEF = 4
WORLD_ITEM_AGENTS = 20


def float_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


class Visit:
    """The visitor's round on the world's clock (see WORLD_VISITOR)."""

    def __init__(self, agents, data, team=0):
        self.a, self.data, self.team = agents, data, team
        self.start = agents.time
        self.done = 0

    def step(self):
        a, here, there = self.a, WORLD_VISIT[0], WORLD_VISIT[1]
        if ((a.time - self.start) & 0xFFFFFFFF) >= WORLD_VISIT_MS:
            self.start = (self.start + WORLD_VISIT_MS) & 0xFFFFFFFF
            self.done = 0
        phase = (a.time - self.start) & 0xFFFFFFFF
        while self.done < len(WORLD_VISIT_TIMES) and phase >= WORLD_VISIT_TIMES[self.done]:
            if self.done == 0:
                a.send(create(WORLD_VISITOR, here[0], here[1], max_speed=WORLD_VISIT_SPEED, data=self.data,
                              team=self.team, time_point=a.time),
                       move(WORLD_VISITOR, there[0], there[1]))
            elif self.done == 1:
                # Standing at its point: velocity zero, plane 0.
                a.send(message(35, WORLD_VISITOR, float_bits(there[0]) ^ float_bits(there[1])),
                       message(46, WORLD_VISITOR, WORLD_VISIT_ANGLE, WORLD_VISIT_TURN_RATE))
            else:
                a.send(message(33, WORLD_VISITOR))
            self.done += 1


def world(session, options):
    """Places the agents of the world and keeps them walking, with a time
    synchronisation every WORLD_SYNC_MS of wall time, until the client
    closes. Options: start=x,y the demo character's point; ground_items, a
    list of item ids that lie on the ground at its point; char_agent and
    char_class the demo character's agent and class id (1 and 0 without);
    npc_classes, the class id of each walking NPC by agent (with char_class
    the demo character is made the client's controlled one, and char_equip,
    its nine equipment slots' items, is what it wears); agent_hostile=1
    sends the hostile list once the agents are placed; warden_still=1 keeps the
    warden in front of the demo character (WARDEN_STILL_AT), clerk_still=1 the
    guild clerk beside it (CLERK_STILL_AT), keeper_still=1 the storage keeper
    (KEEPER_STILL_AT). A visitor comes and
    goes (WORLD_VISITOR)."""
    a = Agents(session)
    start = [float(v) for v in options.get("start", "0,0").split(",")]
    a.reset(1)
    # The demo character faces north, toward the pond: the game camera
    # starts behind it.
    a.send(create(int(options.get("char_agent", 1)), start[0], start[1], max_speed=200.0, team=1,
                  data=int(options.get("char_class", 0)), heading=(0.0, 1.0), time_point=1))
    if "char_class" in options:
        # The demo character is the one the client controls, its local state
        # new on this map; what it wears comes once its agent is there.
        a.send(message(34, int(options["char_agent"]), LOCAL_RESET | CONTROLLED))
        if "char_equip" in options:
            session.send_msg(CHAR_EQUIP_SET_ALL, [int(options["char_agent"])] + list(options["char_equip"]))
    walks = []
    npc_classes = options.get("npc_classes", {})
    # The townsfolk's team token (npc_team=, 0 without: the demo character's
    # enemies).
    npc_team = int(options.get("npc_team", "0"))
    for agent, here, there in WORLD_NPCS:
        team = WORLD_TALKER_TEAM if agent in WORLD_TALKERS else npc_team
        still = WARDEN_STILL_AT if agent == WORLD_NPCS[0][0] and options.get("warden_still") == "1" else None
        if still:
            at = (start[0] + still[0], start[1] + still[1])
            a.send(create(agent, at[0], at[1], max_speed=WORLD_NPC_SPEED, data=npc_classes.get(agent, 0),
                          team=team, heading=(0.0, -1.0), time_point=1))
            continue
        a.send(create(agent, here[0], here[1], max_speed=WORLD_NPC_SPEED, data=npc_classes.get(agent, 0),
                      team=team, time_point=1))
        walks.append([agent, here, there, 1])
    for agent, at in WORLD_STILL_NPCS:
        if options.get("clerk_still") == "1":
            at = (start[0] + CLERK_STILL_AT[0], start[1] + CLERK_STILL_AT[1])
            heading = (0.0, -1.0)
        else:
            heading = (0.0, 1.0)
        a.send(create(agent, at[0], at[1], max_speed=WORLD_NPC_SPEED, data=npc_classes.get(agent, 0),
                      team=WORLD_TALKER_TEAM, heading=heading, time_point=1))
    if WORLD_KEEPER in npc_classes:
        keeper = KEEPER_AT
        if options.get("keeper_still") == "1":
            keeper = (start[0] + KEEPER_STILL_AT[0], start[1] + KEEPER_STILL_AT[1])
        a.send(create(WORLD_KEEPER, keeper[0], keeper[1], max_speed=WORLD_NPC_SPEED,
                      data=npc_classes[WORLD_KEEPER], team=WORLD_TALKER_TEAM, heading=(0.0, -1.0), time_point=1))
    for n, item in enumerate(options.get("ground_items", ())):
        a.send(create(WORLD_ITEM_AGENTS + n, start[0], start[1], agent_def=ITEM_AGENT_DEF, data=item, time_point=1))
    visit = Visit(a, npc_classes.get(WORLD_NPCS[0][0], 0), npc_team)
    if options.get("agent_hostile"):
        a.send(*hostile(WORLD_HOSTILE_NAN_AGENT))
    # Other scripts' messages for a character that stands in the world.
    for ready in options.get("on_world", ()):
        ready(session, options)
    last = time.monotonic()
    # The client's other modules send what this side does not parse: from
    # the first such message on its bytes are only drained.
    parsing = True
    # The client may quit between two of this side's messages (a walk, the
    # visitor, an answer, the clock): what is being sent then has no one
    # to go to.
    try:
        while True:
            for walk in walks:
                agent, here, there, arrive = walk
                if (a.time - arrive) & 0x80000000 == 0:
                    a.send(move(agent, there[0], there[1]))
                    length = math.hypot(there[0] - here[0], there[1] - here[1])
                    walk[1], walk[2], walk[3] = there, here, a.time + int(length * 1000 / WORLD_NPC_SPEED) + 1
            visit.step()
            # Walks of the demo character (walkmsg.py), once asked for.
            for tick in options.get("on_tick", ()):
                tick(a)
            ready, _, _ = select.select([session.sock], [], [], WORLD_SYNC_MS / 1000.0)
            if ready:
                try:
                    if parsing:
                        msg_id, values = session.recv_msg()
                        # The world's answers to the client's requests.
                        for answer in options.get("on_client_msg", ()):
                            answer(session, msg_id, values)
                    elif not session.sock.recv(4096):
                        return
                except EOFError:
                    return
                except ProtocolError as error:
                    parsing = False
                    options.get("_log", lambda line: None)("game: stopped reading the client's messages: %s" % error)
            now = time.monotonic()
            a.sync(int((now - last) * 1000))
            last = now
    except (BrokenPipeError, ConnectionResetError):
        return


@script("agents")
def agents(session, options):
    """The authentication side of the "gc" script, and on the game side the
    agent messages. Options: world=1 plays the world's agents; else the
    scripted run (hostile=1, stall=1) of scripted()."""
    word = struct.unpack("<I", session.recv_plain(4))[0]
    if word == AUTH_HEADER[0]:
        _auth(session, options)
    elif word == GAME_HEADER_WORD:
        open_game(session)
        (world if options.get("world") else scripted)(session, options)
    else:
        raise ProtocolError("header word %#x" % word)
