#!/usr/bin/env python3
"""The composed characters' sequences in the world (tools/worldlib/
charseqworld.py): one sequence a key, listed ascending, each stance's
animations in both stances, the staff's attacks with their hits inside
them, a file a motion whose sequences start at 0, the files fetched with
the composite skeleton that combines them; the motions move the humanoid's
limbs (tools/worldlib/humanoid.py) and differ from one another. The
keys against the client's own: agentview's AvWorldCharTest. The NPCs'
class model (tools/worldlib/npcworld.py) combines the same file; the game
server names it and a skin of each NPC's own in its definition, and the
map's manifest fetches them (AvWorldCharTest reads the model as the client
does)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from worldlib import charseqworld as cs  # noqa: E402
from worldlib import compositeworld, content, gamedata, models, npcworld  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class CharacterSequences(unittest.TestCase):
    def test_one_sequence_a_key_ascending(self):
        keys = [r[0] for r in cs.rows()]
        self.assertEqual(keys, sorted(set(keys)))
        self.assertEqual(len(keys), 2 * len(cs.STANCE_SEQUENCES) + len(cs.ATTACK_SEQUENCES))

    def skeletons(self):
        return [cs.animation_skeleton(m) for m in cs.motions()]

    def test_events_inside_their_sequences_which_start_at_0(self):
        # The character view waits an event's time from its sequence's
        # start: a sequence starting later would shift every hit.
        attacks = {cs.key(h, cs.STAFF): events for _, h, _, events in cs.ATTACK_SEQUENCES}
        for skel in self.skeletons():
            for anim, start, end, first, last, _, _ in skel.sequences:
                self.assertEqual(start, 0, hex(anim))
                for time, kind in skel.events[first:last]:
                    self.assertLess(start, time, hex(anim))
                    self.assertLess(time, end, hex(anim))
                kinds = [kind for _, kind in skel.events[first:last]]
                if anim in attacks:
                    self.assertEqual(kinds[0], cs.HIT, hex(anim))

    def test_every_sequence_in_one_file_and_every_motion_moves(self):
        from worldlib import humanoid
        seen = []
        poses = {}
        for motion, skel in zip(cs.motions(), self.skeletons()):
            seen += [s[0] for s in skel.sequences]
            self.assertEqual(len(skel.tracks), len(humanoid.skeleton().tracks), motion)
            keyed = {k: (t.rotations, t.translations) for k, t in enumerate(skel.tracks) if t.rotations}
            self.assertTrue(keyed, motion)
            poses[motion] = keyed
        self.assertEqual(sorted(seen), [r[0] for r in cs.rows()])
        # No two motions are the same keys: a copy would show one motion
        # for another.
        names = sorted(poses)
        for i, a in enumerate(names):
            for b in names[i + 1:]:
                self.assertNotEqual(poses[a], poses[b], (a, b))

    def test_limbs_swing_where_they_should(self):
        # Walking swings the legs against each other; an attack raises the
        # weapon arm over the shoulder before it strikes; death lays the
        # body down (the root turned by most of a right angle).
        from worldlib import humanoid as h

        def angles(motion, bone):
            skel = cs.animation_skeleton(motion)
            return [models.code_angle(c[0]) for _, c in skel.tracks[bone].rotations]
        right, left = angles("walk", h.R_THIGH), angles("walk", h.L_THIGH)
        self.assertGreater(max(right) - min(right), 0.6)
        for r, l in zip(right, left):
            self.assertAlmostEqual(r, -l, places=3)
        self.assertGreater(max(abs(a) for a in angles("attack", h.R_ARM)), 2.0)
        self.assertGreater(max(abs(a) for a in angles("death", h.ROOT)), 1.2)

    def test_walks_and_runs_have_both_footfalls(self):
        # The character view steps (and leaves prints) at kinds 2 and 6:
        # without them a walking character never does.
        moving = {"walk", "walk backward", "run forward", "combat run forward", "sideways left", "sideways right"}
        names = {r[0]: r[1] for r in cs.rows()}
        seen = set()
        for skel in self.skeletons():
            for anim, _, _, first, last, _, _ in skel.sequences:
                kinds = [kind for _, kind in sorted(skel.events[first:last])]
                if names[anim] in moving:
                    self.assertEqual(kinds, [cs.FOOT_0, cs.FOOT_1], hex(anim))
                    seen.add(names[anim])
                else:
                    self.assertNotIn(cs.FOOT_0, kinds, hex(anim))
        self.assertEqual(seen, moving)

    def test_the_skeleton_combines_and_fetches_it(self):
        from worldlib import humanoid
        entries = {e[0]: e for e in content.CONTENT}
        for base_id in cs.base_ids():
            self.assertIn(base_id, entries)
        self.assertEqual(entries[compositeworld.SKELETON][3], cs.base_ids())
        # The same bytes as the composite's own skeleton file but for the
        # combined file's name and the launch point.
        own = [e for e in compositeworld.content() if e[0] == compositeworld.SKELETON][0]
        self.assertEqual(own[1], entries[compositeworld.SKELETON][1])
        self.assertGreater(len(entries[compositeworld.SKELETON][2]()), len(own[2]()))
        skel = cs.with_sequences(humanoid.skeleton())
        self.assertEqual(skel.animation_files, [models.archive_path(i) for i in cs.base_ids()])
        self.assertEqual([a for a in skel.attach if a[0] == cs.LAUNCH_KEY],
                         [(cs.LAUNCH_KEY, cs.LAUNCH_POINT, humanoid.R_FORE)])
        # The start-up manifest (compositeworld's ids) does not name the
        # files: they come with the skeleton as its dependencies.
        self.assertFalse(set(cs.base_ids()) & set(compositeworld.base_ids()))


class NpcClassModels(unittest.TestCase):
    def test_every_npc_names_the_model_and_a_skin_of_its_own(self):
        lines = dict(line.partition(" ")[::2] for line in content.GAME.lines())
        named = {}
        for _, npc, _, _ in gamedata.NPCS:
            named[npc] = tuple(int(x) for x in lines["npc_model_%d" % npc].split())
            self.assertEqual(named[npc][0], npcworld.model_of(npc), npc)
        # Each wears its own skin, but one that dresses as another.
        own = [skin for npc, (_, skin) in named.items() if npc not in npcworld.WEARS]
        self.assertEqual(len(set(own)), len(own))
        for npc, like in npcworld.WEARS.items():
            self.assertEqual(named[npc], named[like], npc)
        # The game server's definitions carry them as words 0 and 1.
        sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))
        from tqpeer.scripts import charmsg
        infos = [values for msg_id, values in charmsg.character_messages(lines, ["Aldis Fen"])
                 if msg_id == charmsg.NPC_INFO]
        self.assertEqual([(v[0], v[1], v[2]) for v in infos],
                         [(npc,) + named[npc] for _, npc, _, _ in gamedata.NPCS])

    def test_the_files_are_in_the_world_and_come_with_the_map(self):
        entries = {e[0]: e for e in content.CONTENT}
        for base_id in npcworld.base_ids():
            self.assertIn(base_id, entries)
            self.assertIn(base_id, content.WORLD_MAP["map_manifest"])
        # Each model combines the motions' files, which it fetches.
        for model_id, _ in npcworld.MODELS.values():
            self.assertEqual(entries[model_id][3], cs.base_ids())
            model = entries[model_id][2]()
            for base_id in cs.base_ids():
                self.assertIn(models.archive_path(base_id).encode("utf-16-le"), model)
        # Each skin a texture of the skin's size.
        for skin, _ in npcworld.SKINS.values():
            data = entries[skin][2]()
            self.assertEqual(data[:4], b"DDS ")
            self.assertEqual((int.from_bytes(data[16:20], "little"), int.from_bytes(data[12:16], "little")),
                             npcworld.SKIN_SIZE)


if __name__ == "__main__":
    unittest.main()
