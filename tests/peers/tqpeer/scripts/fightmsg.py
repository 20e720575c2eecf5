"""The world's scripted fight (tools/worldlib/fightworld.py): an enemy of
the first NPC's class, on a team of its own, appears near the demo
character's start with its cutlass in hand and an item it holds; it wears
an aura a while, trades blows with the demo character (each a hit with its
damage, outcome and hit effect), sheathes and draws its cutlass, dies of the
last blow (its held item falls), the harbour's chest opens, an item is
dropped on the ground, and after a pause the enemy is resurrected. The aura
is asked for twice: the client loads its model at the first request and
shows it from the second. Once a connection: at once with the game option
fight=1, or with fight_when=PATH once PATH exists.

serve.log: "game fight <step>" as each step is sent, "game fight done" at
the end."""

import os
import weakref

from .agents import ITEM_AGENT_DEF, create, float_bits

AGENT_EVENT = 158
AGENT_EVENT_FROM = 159
FLOAT_EVENT_FROM = 162
EQUIP_SET_ALL = 109
SET_STATUS = 239
ITEM_CREATE = 352
ITEM_HOLD = 359
# Sets a gadget's flags; bit 0x1 opens it (273 sets its colour).
GADGET_SET_FLAGS = 276

# Value codes of the agent events.
ATTACK = 4
HIT_MOMENT = 1
AURA_ON, AURA_OFF = 6, 7
HIT_EFFECT_AT = 20
SET_LEVEL = 36
HEALTH_MAXIMUM = 42
OUTCOME = 38
HEALTH_FULL = 32
DAMAGE = 16
OUTCOME_HIT = 0

# Status bits.
DEAD = 0x10
SHEATHED = 0x8000

# The fighter and the agents of its items.
FIGHTER = 16
HELD_AGENT = 17
DROPPED_AGENT = 18
# A team of its own: an enemy of the demo character's.
FIGHTER_TEAM = 2
FIGHTER_LEVEL = 20
# Its health's maximum: the damage's fractions become the numbers shown.
FIGHTER_HEALTH = 480
# From the demo character's start: ahead of it (north), right of the camera's
# middle, short of the passer's route, near enough for the blows to read at
# the game camera's rest; the dropped item on the left.
FIGHTER_OFFSET = (60.0, 150.0)
DROPPED_OFFSET = (-50.0, 120.0)
# The chest of the harbour's gadgets (gadgetmsg.py) and the flags that open it.
CHEST_AGENT = 61
CHEST_OPEN = 1
# Damage as fractions of the health's maximum.
FIGHTER_BLOW = -0.08
PLAYER_BLOW = -0.3
FATAL_BLOW = -1.0
EQUIP_SLOTS = 9

# (milliseconds after the fight begins, step).
TIMES = (
    (0, "enters"),
    # Twice: the client shows an aura only once its model is loaded, and
    # the first request is what starts the load.
    (500, "aura on"),
    (2500, "aura on"),
    (3000, "blow"),
    (4500, "blow back"),
    (6000, "aura off"),
    (6500, "sheathes"),
    (9000, "draws"),
    (10500, "blow"),
    (12000, "dies"),
    (13500, "chest opens"),
    (15000, "item dropped"),
    # Long enough after the last blow for the music to calm down (5 s
    # without blows once no foe is near) before the fighter rises.
    (24000, "resurrected"),
    (25000, "done"),
)

ITEM_TO_CLIENT = {ITEM_HOLD: [0x204, 0x204], GADGET_SET_FLAGS: [0x404, 0x404]}


def _item(item):
    from worldlib import fightworld
    item_id, kind, _, model = item
    # The world's strings name none of the fight's items: no name text.
    return (ITEM_CREATE, [item_id, fightworld.model_file_id(model), kind, 0, 0, 0, 0, 0, 0, 1, 1, "", []])


def _blow(attacker, target, amount):
    """A hit: the attack on the target, its moment, the damage, the
    outcome and the hit effect, the last three waiting for the moment."""
    from worldlib import fightworld
    return [(AGENT_EVENT_FROM, [ATTACK, attacker, target, 0]),
            (AGENT_EVENT, [HIT_MOMENT, attacker, 0]),
            (FLOAT_EVENT_FROM, [DAMAGE, target, attacker, float_bits(amount)]),
            (AGENT_EVENT_FROM, [OUTCOME, target, attacker, OUTCOME_HIT]),
            (AGENT_EVENT_FROM, [HIT_EFFECT_AT, target, attacker, fightworld.HIT_EFFECT])]


def place(start, offset):
    return (start[0] + offset[0], start[1] + offset[1])


def steps(start, player, npc_class, now=1):
    """[(milliseconds, step, messages)]: each message ("msg", id, values)
    on the game channel's fields, or ("agent", bytes) an agent message."""
    from worldlib import fightworld
    fx, fy = place(start, FIGHTER_OFFSET)
    dx, dy = place(start, DROPPED_OFFSET)
    cutlass, held, dropped = fightworld.CUTLASS, fightworld.HELD, fightworld.DROPPED

    def msg(msg_id, values):
        return ("msg", msg_id, values)

    def agent(data):
        return ("agent", data)

    by_step = {
        # Its items first, then the fighter, armed, at its level; the held
        # item is announced before its agent comes, so that it stays hidden.
        "enters": [msg(*_item(i)) for i in (cutlass, held, dropped)] + [
            agent(create(FIGHTER, fx, fy, data=npc_class, team=FIGHTER_TEAM, heading=(0.0, -1.0), time_point=now)),
            msg(EQUIP_SET_ALL, [FIGHTER, cutlass[0]] + [0] * (EQUIP_SLOTS - 1)),
            msg(AGENT_EVENT, [SET_LEVEL, FIGHTER, FIGHTER_LEVEL]),
            msg(AGENT_EVENT, [HEALTH_MAXIMUM, FIGHTER, FIGHTER_HEALTH]),
            msg(AGENT_EVENT, [HEALTH_FULL, FIGHTER, 0]),
            msg(ITEM_HOLD, [HELD_AGENT, FIGHTER]),
            agent(create(HELD_AGENT, fx, fy, agent_def=ITEM_AGENT_DEF, data=held[0], time_point=now))],
        "aura on": [msg(AGENT_EVENT, [AURA_ON, FIGHTER, fightworld.AURA])],
        "blow": [msg(*m) for m in _blow(FIGHTER, player, FIGHTER_BLOW)],
        "blow back": [msg(*m) for m in _blow(player, FIGHTER, PLAYER_BLOW)],
        "aura off": [msg(AGENT_EVENT, [AURA_OFF, FIGHTER, fightworld.AURA])],
        "sheathes": [msg(SET_STATUS, [FIGHTER, SHEATHED])],
        "draws": [msg(SET_STATUS, [FIGHTER, 0])],
        "dies": [msg(*m) for m in _blow(player, FIGHTER, FATAL_BLOW)] + [msg(SET_STATUS, [FIGHTER, DEAD])],
        "chest opens": [msg(GADGET_SET_FLAGS, [CHEST_AGENT, CHEST_OPEN])],
        "item dropped": [agent(create(DROPPED_AGENT, dx, dy, agent_def=ITEM_AGENT_DEF, data=dropped[0],
                                      time_point=now))],
        # Alive first, then its health back: a view resurrected with health
        # still shown says so in its log.
        "resurrected": [msg(SET_STATUS, [FIGHTER, 0]), msg(AGENT_EVENT, [HEALTH_FULL, FIGHTER, 0])],
        "done": [],
    }
    return [(at, name, by_step[name]) for at, name in TIMES]


def send(session, messages):
    for entry in messages:
        if entry[0] == "msg":
            session.send_msg(entry[1], entry[2])
        else:
            session.send(entry[1])


class _Fight:
    def __init__(self, when):
        self.when = when
        self.begin = None
        self.done = 0

    def step(self, a, start, player, npc_class, log):
        if self.begin is None:
            if self.when and not os.path.exists(self.when):
                return
            a.s.channel.server_to_client.update(ITEM_TO_CLIENT)
            self.begin = a.time
        elapsed = (a.time - self.begin) & 0xFFFFFFFF
        if elapsed & 0x80000000:
            return
        planned = steps(start, player, npc_class, a.time)
        while self.done < len(planned) and elapsed >= planned[self.done][0]:
            _, name, messages = planned[self.done]
            send(a.s, messages)
            log("game fight %s" % name)
            self.done += 1


class FightTicker:
    """Called with the game side's Agents object at every turn of its loop;
    one fight per game connection. npc_class is the fighter's class id."""

    def __init__(self, start, player, npc_class, when, log):
        self.start, self.player, self.npc_class, self.when, self.log = start, player, npc_class, when, log
        self.fights = weakref.WeakKeyDictionary()

    def __call__(self, a):
        fight = self.fights.get(a)
        if fight is None:
            fight = self.fights[a] = _Fight(self.when)
        fight.step(a, self.start, self.player, self.npc_class, self.log)
