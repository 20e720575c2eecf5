#!/usr/bin/env python3
"""The world's scripted fight: its files (tools/worldlib/fightworld.py) are
in the world and come with the map, under the ids the client opens; the
chest opens with an execute moment inside its open sequence, the drop model
has the sequence and the attach point an item hangs from; the items' sounds
are there and audible. The game side's script (tests/peers/tqpeer/scripts/
fightmsg.py) sends its steps in order, once a connection and only once
asked, each message fitting the fields the client reads."""

import math
import os
import re
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))
sys.path.insert(0, HERE)

from worldlib import content, fightworld as fw, gamedata, itemworld, models  # noqa: E402
from tqpeer.scripts import agents, charmsg, fightmsg, gadgetmsg, itemmsg  # noqa: E402

import genconsttables  # noqa: E402

START = (-2200.0, 1500.0)
PLAYER = 7
NPC_CLASS = 0x20000065


def bits_float(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def created(data):
    """(agent, data, definition, x, y, team) of an agent creation (32)."""
    msg_id, agent, value, definition, _, x, y = struct.unpack("<HIIBBff", data[:20])
    team = struct.unpack("<I", data[43:47])[0]
    assert msg_id == 32 and len(data) == 99, (msg_id, len(data))
    return agent, value, definition, x, y, team


def world_channel():
    """The game channel's server fields as the world's game side holds them
    once the fight begins."""
    channel = charmsg.with_characters(type("Game", (), {"client_to_server": {}, "server_to_client": {}})())
    channel.server_to_client.update(itemmsg._TO_CLIENT)
    channel.server_to_client.update(gadgetmsg._TO_CLIENT)
    channel.server_to_client.update(fightmsg.ITEM_TO_CLIENT)
    return channel


def translation_at(track, time):
    """A track's translation at a key time as the model's bones take it:
    between the keys around it, held before the first and after the last."""
    keys = track.translations
    if time <= keys[0][0]:
        return keys[0][1]
    for (t0, p0), (t1, p1) in zip(keys, keys[1:]):
        if time <= t1:
            f = (time - t0) / (t1 - t0) if t1 > t0 else 1.0
            return tuple((1.0 - f) * a + f * b for a, b in zip(p0, p1))
    return keys[-1][1]


class Files(unittest.TestCase):
    def test_every_file_is_in_the_world_and_comes_with_the_map(self):
        ids = {entry[0]: entry for entry in content.CONTENT}
        manifest = content.WORLD_MAP["map_manifest"]
        for base_id, name, _, _ in fw.content() + itemworld.content():
            self.assertEqual(ids[base_id][1], name)
            self.assertIn(base_id, manifest, name)
        self.assertEqual(len(set(manifest)), len(manifest))
        tables = genconsttables.build()
        # The fixed files by the ids the client opens them by; the tables'
        # rows and the records by file id.
        expected = {84584, 23098, 153621, 91602, 91603, 91612, 91613, 91607, 91614,
                    tables["aura"][fw.AURA][fw.AURA_FILE_COLUMN] - content.FILE_ID_OFFSET,
                    tables["effect"][fw.HIT_EFFECT][1] - content.FILE_ID_OFFSET,
                    fw.CHEST_MODEL, fw.DOOR_MODEL, fw.CUTLASS_MODEL, fw.HELD_ITEM_MODEL, fw.DROPPED_ITEM_MODEL}
        # The sparks of a blow, as the character view names them.
        with open(os.path.join(ROOT, "agentview", "avcharviewskill.cpp")) as f:
            sparks = re.search(r"\bkSparkFiles\[3\] = \{([^}]*)\}", f.read())
        self.assertIsNotNone(sparks)
        self.assertEqual(fw.SPARK_MODELS, tuple(int(v) for v in sparks.group(1).split(",")))
        expected |= set(fw.SPARK_MODELS)
        self.assertEqual({e[0] for e in fw.content()}, expected)
        # The cutlass's type has its own sheathed model; each item type's
        # drop and pick-up sounds are there, the default ones for type 9.
        self.assertEqual((fw.CUTLASS[1], fw.sheathed_model()), (2, 153621))
        self.assertEqual([fw.sounds_of(t) for _, t, _, _ in fw.ITEMS], [(91612, 91613), (91602, 91603),
                                                                          (91607, 91614)])
        self.assertEqual(fw.chest_record(), (fw.CHEST_MODEL + content.FILE_ID_OFFSET, 0x2, 100))
        # The aura's file in the column the client reads it from.
        with open(os.path.join(ROOT, "agentview", "avcharfx.cpp")) as f:
            column = re.search(r"\bkAuraFile = (\d+)", f.read())
        self.assertIsNotNone(column)
        self.assertEqual(fw.AURA_FILE_COLUMN, int(column.group(1)))
        self.assertGreater(fw.aura_file_id(), content.FILE_ID_OFFSET)

    def test_the_chest_opens_with_its_execute_moment_inside_the_open_sequence(self):
        skel = fw.chest_skeleton()
        by_hash = {s[0]: s for s in skel.sequences}
        self.assertEqual(sorted(by_hash), sorted([fw.GADGET_IDLE, fw.GADGET_OPEN]))
        _, start, end, first, last, _, _ = by_hash[fw.GADGET_OPEN]
        moments = skel.events[first:last]
        self.assertEqual([kind for _, kind in moments], [fw.EXECUTE])
        # The view waits the moment's time from the sequence's start: the
        # open sequence starts at 0, so the moment lies inside it either way.
        self.assertEqual(start, 0)
        self.assertTrue(start < moments[0][0] < end)
        _, _, _, first, last, _, _ = by_hash[fw.GADGET_IDLE]
        self.assertEqual(skel.events[first:last], [])

    def test_a_gadget_rests_shut_while_idle_and_its_part_moves_as_it_opens(self):
        # (name, skeleton, geometry, packed file, where the part ends: up is
        # -z, so the chest's lid ends above its floor).
        cases = [("chest", fw.chest_skeleton(), fw.chest_geometry(), fw.chest_file(), (0.0, 0.0, -fw.LID_RISE)),
                 ("door", fw.door_skeleton(), fw.door_geometry(), fw.door_file(), (fw.LEAF_SLIDE, 0.0, 0.0))]
        self.assertLess(cases[0][4][2], 0)
        for name, skel, geom, packed, opened in cases:
            with self.subTest(name):
                # The model reader looks a sequence up among the sequences
                # sorted by id: the file lists them so.
                at = [packed.find(struct.pack("<I", anim)) for anim in (fw.GADGET_OPEN, fw.GADGET_IDLE)]
                self.assertEqual([packed.count(struct.pack("<I", a)) for a in (fw.GADGET_OPEN, fw.GADGET_IDLE)],
                                 [1, 1])
                self.assertLess(fw.GADGET_OPEN, fw.GADGET_IDLE)
                self.assertLess(at[0], at[1])
                # Something hangs on the moving bone, the rest stays.
                bones = [{b for _, group in mesh.groups for b in group} for mesh in geom.meshes]
                self.assertIn({fw.MOVING_BONE}, bones)
                self.assertIn({0}, bones)
                self.assertEqual(len(skel.tracks), fw.MOVING_BONE + 1)
                by_hash = {s[0]: s for s in skel.sequences}
                part = skel.tracks[fw.MOVING_BONE]
                _, start, end = by_hash[fw.GADGET_IDLE][:3]
                for t in range(start, end + 1, (end - start) // 20):
                    self.assertEqual(translation_at(part, t), (0.0, 0.0, 0.0), (name, "idle", t))
                _, start, end = by_hash[fw.GADGET_OPEN][:3]
                self.assertEqual(translation_at(part, start), (0.0, 0.0, 0.0), (name, "open's start"))
                self.assertEqual(translation_at(part, end), opened, (name, "open's end"))

    def test_the_aura_and_the_sheathed_cutlass_hang_where_the_fighter_shows_them(self):
        # The aura hangs on the NPCs' own point, which is over the head (up is
        # -z), and stands round it; the sheathed cutlass on the back, not
        # falling back to the own point.
        from worldlib import npcworld
        for npc in npcworld.MODELS:
            self.assertIn(struct.pack("<I", npcworld.OWN_POINT), npcworld.model_file(npc))
        from worldlib import humanoid
        for npc, (_, look) in npcworld.MODELS.items():
            pivot = humanoid.skeleton(look).tracks[npcworld.OWN_BONE].pivot
            head_top = min(p[2] for m in humanoid.whole(look) for p in m.positions)
            self.assertLess(pivot[2] + npcworld.OWN_PLACE[2], head_top, npc)
        points = [p for mesh in fw.aura_geometry().meshes for p in mesh.positions]
        for axis in range(3):
            self.assertLess(min(p[axis] for p in points), 0)
            self.assertGreater(max(p[axis] for p in points), 0)
        self.assertIn(struct.pack("<I", 0x5F19EA9B), npcworld.model_file())
        # On the back: the model faces +y.
        self.assertLess(npcworld.SHEATH_PLACE[1], 0.0)

    def test_the_drop_model_hangs_the_item_from_its_point_for_its_sequence_of_hash_0(self):
        skel = fw.drop_skeleton()
        self.assertEqual([s[0] for s in skel.sequences], [0])
        self.assertGreater(skel.sequences[0][2], skel.sequences[0][1])
        self.assertEqual([a[0] for a in skel.attach], [0x8EBF])
        # It falls from above onto the ground (the world's up is -z), not up
        # out of it.
        keys = skel.tracks[0].translations
        self.assertLess(keys[0][1][2], 0.0)
        self.assertEqual(keys[-1][1], (0.0, 0.0, 0.0))
        # The items idle and hold the hands' point (the sheathed model too).
        for skel in (fw.item_skeleton(),):
            self.assertEqual([s[0] for s in skel.sequences], [0x303E5306])
            self.assertEqual([a[0] for a in skel.attach], [0x5F19EA9B])
        self.assertIn(struct.pack("<I", 0x8EBF), fw.drop_file())

    def test_the_gadgets_records_name_their_models_unscaled_on_spots_of_their_own(self):
        held = {entry[0] for entry in content.CONTENT}
        records = {v[0]: v[1:4] for m, v in gadgetmsg.world_messages() if m == 262}
        self.assertEqual(records, {gadgetmsg.DOOR[0]: [*fw.door_record()], gadgetmsg.CHEST[0]: [*fw.chest_record()]})
        for definition, (model_file, _, scale) in records.items():
            self.assertIn(model_file - content.FILE_ID_OFFSET, held, definition)
            self.assertEqual(scale, 100, definition)
        # The door opens (its idle and open sequences), dropping nothing.
        skel = fw.door_skeleton()
        self.assertEqual(sorted(s[0] for s in skel.sequences), sorted([fw.GADGET_IDLE, fw.GADGET_OPEN]))
        self.assertEqual(skel.events, [])
        # Each gadget's agent stands on a spot of its own.
        session = FakeSession()
        gadgetmsg.world_ready(session, {"start": "%g,%g" % START})
        spots = {}
        for data in session.agents:
            agent, definition_index, _, x, y, _ = created(data)
            spots[agent] = (definition_index, x, y)
        self.assertEqual(sorted(spots), [gadgetmsg.DOOR[1], gadgetmsg.CHEST[1]])
        self.assertEqual(len({(x, y) for _, x, y in spots.values()}), 2)
        self.assertEqual(spots[gadgetmsg.DOOR[1]][0], gadgetmsg.DOOR[0])
        self.assertEqual(spots[gadgetmsg.CHEST[1]][0], gadgetmsg.CHEST[0])

    def test_the_demo_characters_items_name_models_the_world_holds(self):
        held = {entry[0] for entry in content.CONTENT}
        # game.txt as the world writes it and the game side reads it.
        game_txt = dict(line.partition(" ")[::2] for line in gamedata.Game().lines())
        files = {}
        for msg_id, values in itemmsg.entry_messages(game_txt, PLAYER):
            if msg_id in (349, 352):
                files[values[0]] = values[1]
        listed = [i[0] for i in gamedata.ITEMS]
        self.assertEqual(sorted(i for i in files if i in listed), sorted(listed))
        for item in listed:
            self.assertIn(files[item] - content.FILE_ID_OFFSET, held, item)
            self.assertEqual(files[item], itemworld.model_file_id(item))
        # An item model idles and has the hands' point, as the fight's do.
        packed = dict((e[0], e[2]) for e in itemworld.content())[itemworld.model(listed[0])]()
        self.assertIn(struct.pack("<I", fw.ITEM_IDLE), packed)
        self.assertIn(struct.pack("<I", fw.HAND_ATTACH), packed)

    def test_the_items_sounds_are_audible(self):
        from world_test import decoded
        for base_id, drop in fw.sound_ids():
            samples = decoded(fw.sound_file(drop, 0))
            self.assertGreater(max(abs(s) for s in samples), 3000, base_id)


class Script(unittest.TestCase):
    def setUp(self):
        self.steps = fightmsg.steps(START, PLAYER, NPC_CLASS, now=5)

    def messages(self, name):
        """The messages of the step's first time."""
        return next(ms for _, n, ms in self.steps if n == name)

    def test_the_steps_come_in_order_and_end_with_done(self):
        times = [at for at, _, _ in self.steps]
        self.assertEqual(times, sorted(times))
        self.assertEqual([n for _, n, _ in self.steps],
                         ["enters", "aura on", "aura on", "blow", "blow back", "aura off", "sheathes", "draws", "blow",
                          "dies", "chest opens", "item dropped", "resurrected", "done"])

    def test_every_message_fits_the_fields_the_client_reads(self):
        channel = world_channel()
        for _, name, messages in self.steps:
            for entry in messages:
                if entry[0] == "agent":
                    created(entry[1])
                    continue
                _, msg_id, values = entry
                wire = channel.encode(msg_id, values, True)
                # No value is cut to its field's width.
                for code, value in zip(channel.server_to_client[msg_id], values):
                    if isinstance(value, int) and code & 0xFF == 0x04:
                        self.assertLess(value, 1 << (8 * (code >> 8)), (name, msg_id, values))
                self.assertGreater(len(wire), 2)

    def test_the_added_messages_have_the_clients_own_fields(self):
        # The client's rows (its sources), not the peer's copy of them.
        for source, msg_id in (("item/cli/itemmsg.cpp", fightmsg.ITEM_HOLD),
                               ("gadget/gadgetmsg.cpp", fightmsg.GADGET_SET_FLAGS)):
            with open(os.path.join(ROOT, source)) as f:
                row = re.search(r"ROW\(r%d, %d, ([^)]*)\);" % (msg_id, msg_id), f.read())
            self.assertIsNotNone(row, source)
            codes = [int(c, 0) for c in row.group(1).split(",")]
            self.assertEqual(fightmsg.ITEM_TO_CLIENT[msg_id], codes, source)

    def test_the_fighter_comes_armed_as_an_enemy_with_its_item_held_hidden(self):
        enters = self.messages("enters")
        kinds = [(e[1] if e[0] == "msg" else ("agent", created(e[1])[0])) for e in enters]
        self.assertEqual(kinds, [352, 352, 352, ("agent", fightmsg.FIGHTER), 109, 158, 158, 158, 359,
                                 ("agent", fightmsg.HELD_AGENT)])
        # A health with a maximum, full: a blow's fraction shows as a number.
        self.assertEqual([e[2] for e in enters if e[0] == "msg" and e[1] == 158][1:],
                         [[42, fightmsg.FIGHTER, fightmsg.FIGHTER_HEALTH], [32, fightmsg.FIGHTER, 0]])
        self.assertGreater(fightmsg.FIGHTER_HEALTH, 0)
        items = [e[2] for e in enters if e[0] == "msg" and e[1] == 352]
        self.assertEqual([(v[0], v[1], v[2]) for v in items],
                         [(i, m + content.FILE_ID_OFFSET, t) for i, t, _, m in fw.ITEMS])
        fighter = created(enters[3][1])
        x, y = START[0] + fightmsg.FIGHTER_OFFSET[0], START[1] + fightmsg.FIGHTER_OFFSET[1]
        self.assertEqual(fighter, (fightmsg.FIGHTER, NPC_CLASS, 1, x, y, fightmsg.FIGHTER_TEAM))
        # Not the demo character's team (charmsg.TEAM_TOKEN): an enemy.
        self.assertNotEqual(fightmsg.FIGHTER_TEAM, charmsg.TEAM_TOKEN)
        self.assertEqual(enters[4][2], [fightmsg.FIGHTER, fw.CUTLASS[0]] + [0] * 8)
        self.assertEqual(enters[5][2], [36, fightmsg.FIGHTER, fightmsg.FIGHTER_LEVEL])
        self.assertEqual(enters[8][2], [fightmsg.HELD_AGENT, fightmsg.FIGHTER])
        self.assertEqual(created(enters[9][1])[:3], (fightmsg.HELD_AGENT, fw.HELD[0], agents.ITEM_AGENT_DEF))
        # Near enough to the eye for the music's danger to count its whole
        # level.
        self.assertLess(math.hypot(*fightmsg.FIGHTER_OFFSET), 1200.0)

    def test_blows_pair_a_hit_moment_with_damage_outcome_and_effect(self):
        blows = {"blow": (fightmsg.FIGHTER, PLAYER, fightmsg.FIGHTER_BLOW),
                 "blow back": (PLAYER, fightmsg.FIGHTER, fightmsg.PLAYER_BLOW)}
        for name, (attacker, target, amount) in blows.items():
            got = [(e[1], e[2]) for e in self.messages(name)]
            self.assertEqual(got[:2], [(159, [4, attacker, target, 0]), (158, [1, attacker, 0])], name)
            self.assertEqual(got[2][0], 162)
            kind, hurt, source, value = got[2][1]
            self.assertEqual((kind, hurt, source), (16, target, attacker))
            self.assertAlmostEqual(bits_float(value), amount, places=6)
            self.assertLess(bits_float(value), 0.0)
            self.assertEqual(got[3:], [(159, [38, target, attacker, 0]), (159, [20, target, attacker, fw.HIT_EFFECT])])

    def test_aura_sheath_death_and_resurrection_in_order(self):
        flat = [(n, e[1], e[2]) for _, n, ms in self.steps for e in ms if e[0] == "msg"]
        status = [(n, v[1]) for n, m, v in flat if m == 239]
        self.assertEqual(status, [("sheathes", 0x8000), ("draws", 0), ("dies", 0x10), ("resurrected", 0)])
        aura_on = ("aura on", [6, fightmsg.FIGHTER, fw.AURA])
        self.assertEqual([(n, v) for n, m, v in flat if m == 158 and v[0] in (6, 7)],
                         [aura_on, aura_on, ("aura off", [7, fightmsg.FIGHTER, fw.AURA])])
        # The second request comes once the first has had time to load the
        # model, and before the first blow.
        first, second = [at for at, n, _ in self.steps if n == "aura on"]
        blow = next(at for at, n, _ in self.steps if n == "blow")
        self.assertGreaterEqual(second - first, 1000)
        self.assertLess(second, blow)
        dies = [(m, v) for n, m, v in flat if n == "dies"]
        # The fatal blow lands on the fighter before it is dead.
        self.assertEqual(dies[2][0], 162)
        self.assertEqual(dies[2][1][1], fightmsg.FIGHTER)
        self.assertAlmostEqual(bits_float(dies[2][1][3]), -1.0)
        self.assertEqual(dies[-1], (239, [fightmsg.FIGHTER, 0x10]))
        # Resurrected first, then its health full.
        self.assertEqual([(m, v) for n, m, v in flat if n == "resurrected"],
                         [(239, [fightmsg.FIGHTER, 0]), (158, [32, fightmsg.FIGHTER, 0])])
        self.assertEqual(self.messages("chest opens"), [("msg", 276, [gadgetmsg.CHEST[1], 1])])
        dropped = created(self.messages("item dropped")[0][1])
        self.assertEqual(dropped[:3], (fightmsg.DROPPED_AGENT, fw.DROPPED[0], agents.ITEM_AGENT_DEF))

    def test_the_fighters_agents_are_free_in_the_world(self):
        taken = {agents.PLAYER, agents.WALKER, agents.TURNER, agents.LEAVER, agents.WORLD_VISITOR,
                 agents.WORLD_HOSTILE_NAN_AGENT, gadgetmsg.DOOR[1], gadgetmsg.CHEST[1], PLAYER,
                 gamedata.SECOND_AGENT, gamedata.HERO[1], gamedata.PET[0]}
        taken |= {a for a, _, _, _ in gamedata.NPCS}
        from tqpeer.scripts import passmsg
        taken.add(passmsg.PASSER)
        taken |= set(range(agents.WORLD_ITEM_AGENTS, agents.WORLD_ITEM_AGENTS + len(gamedata.ITEMS)))
        self.assertFalse(taken & {fightmsg.FIGHTER, fightmsg.HELD_AGENT, fightmsg.DROPPED_AGENT})
        # Nor do the world's own agents share an id (a second creation is dropped).
        world = [agents.WORLD_VISITOR, agents.WORLD_HOSTILE_NAN_AGENT, gadgetmsg.DOOR[1], gadgetmsg.CHEST[1], PLAYER,
                 gamedata.SECOND_AGENT, gamedata.HERO[1], gamedata.PET[0], passmsg.PASSER]
        world += [a for a, _, _, _ in gamedata.NPCS]
        world += list(range(agents.WORLD_ITEM_AGENTS, agents.WORLD_ITEM_AGENTS + len(gamedata.ITEMS)))
        self.assertEqual(sorted(world), sorted(set(world)))


class FakeSession:
    def __init__(self):
        self.channel = type("C", (), {"server_to_client": {}})()
        self.sent = []
        self.agents = []

    def send_msg(self, msg_id, values):
        self.sent.append(msg_id)

    def send(self, data):
        self.sent.append(struct.unpack("<H", data[:2])[0])
        self.agents.append(data)


class FakeAgents:
    def __init__(self, t):
        self.s, self.time = FakeSession(), t


class Ticker(unittest.TestCase):
    def test_the_fight_waits_to_be_asked_and_runs_once_a_connection_on_the_worlds_clock(self):
        import tempfile
        with tempfile.TemporaryDirectory() as folder:
            when = os.path.join(folder, "fight")
            lines = []
            ticker = fightmsg.FightTicker(START, PLAYER, NPC_CLASS, when, lines.append)
            # Near the clock's wrap: the steps still come by elapsed time.
            a = FakeAgents(0xFFFFF000)
            ticker(a)
            self.assertEqual((a.s.sent, lines), ([], []))
            open(when, "w").close()
            ticker(a)
            self.assertEqual(lines, ["game fight enters"])
            self.assertEqual(a.s.sent[:4], [352, 352, 352, 32])
            self.assertIn(359, a.s.channel.server_to_client)
            a.time = (a.time + 3000) & 0xFFFFFFFF
            ticker(a)
            self.assertEqual(lines, ["game fight enters", "game fight aura on", "game fight aura on",
                                     "game fight blow"])
            a.time = (a.time + 60000) & 0xFFFFFFFF
            ticker(a)
            self.assertEqual(lines[-1], "game fight done")
            self.assertEqual(len(lines), len(fightmsg.TIMES))
            sent = len(a.s.sent)
            ticker(a)
            self.assertEqual(len(a.s.sent), sent)
            # Another connection has a fight of its own.
            b = FakeAgents(10)
            ticker(b)
            self.assertEqual(b.s.sent[:4], [352, 352, 352, 32])

    def test_without_a_file_to_wait_for_it_begins_at_once(self):
        lines = []
        a = FakeAgents(1)
        fightmsg.FightTicker(START, PLAYER, NPC_CLASS, None, lines.append)(a)
        self.assertEqual(lines, ["game fight enters"])


if __name__ == "__main__":
    unittest.main()
