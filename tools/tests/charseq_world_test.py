#!/usr/bin/env python3
"""The composed characters' sequences in the world (tools/worldlib/
charseqworld.py): one sequence a key, listed ascending, each stance's
animations in both stances, the staff's attacks with their hits inside
them, the file fetched with the composite skeleton that combines it. The
keys against the client's own: agentview's AvWorldCharTest."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from worldlib import charseqworld as cs  # noqa: E402
from worldlib import compositeworld, content, models  # noqa: E402


class CharacterSequences(unittest.TestCase):
    def test_one_sequence_a_key_ascending(self):
        keys = [r[0] for r in cs.rows()]
        self.assertEqual(keys, sorted(set(keys)))
        self.assertEqual(len(keys), 2 * len(cs.STANCE_SEQUENCES) + len(cs.ATTACK_SEQUENCES))

    def test_events_inside_their_sequences(self):
        skel = cs.animation_skeleton(models.composed_character()[0].tracks)
        for anim, start, end, first, last, _, _ in skel.sequences:
            for time, kind in skel.events[first:last]:
                self.assertLess(start, time, hex(anim))
                self.assertLess(time, end, hex(anim))
        attacks = {cs.key(h, cs.STAFF): events for _, h, _, events in cs.ATTACK_SEQUENCES}
        for anim, _, _, first, last, _, _ in skel.sequences:
            kinds = [kind for _, kind in skel.events[first:last]]
            if anim in attacks:
                self.assertEqual(kinds[0], cs.HIT, hex(anim))

    def test_walks_and_runs_have_both_footfalls(self):
        # The character view steps (and leaves prints) at kinds 2 and 6:
        # without them a walking character never does.
        moving = {"walk", "walk backward", "run forward", "combat run forward", "sideways left", "sideways right"}
        skel = cs.animation_skeleton(models.composed_character()[0].tracks)
        names = {r[0]: r[1] for r in cs.rows()}
        seen = set()
        for anim, _, _, first, last, _, _ in skel.sequences:
            kinds = [kind for _, kind in sorted(skel.events[first:last])]
            if names[anim] in moving:
                self.assertEqual(kinds, [cs.FOOT_0, cs.FOOT_1], hex(anim))
                seen.add(names[anim])
            else:
                self.assertNotIn(cs.FOOT_0, kinds, hex(anim))
        self.assertEqual(seen, moving)

    def test_the_skeleton_combines_and_fetches_it(self):
        entries = {e[0]: e for e in content.CONTENT}
        self.assertIn(cs.CHAR_SEQUENCES, entries)
        self.assertEqual(entries[compositeworld.SKELETON][3], [cs.CHAR_SEQUENCES])
        # The same bytes as the composite's own skeleton file but for the
        # combined file's name and the launch point.
        own = [e for e in compositeworld.content() if e[0] == compositeworld.SKELETON][0]
        self.assertEqual(own[1], entries[compositeworld.SKELETON][1])
        self.assertGreater(len(entries[compositeworld.SKELETON][2]()), len(own[2]()))
        skel = cs.with_sequences(models.composed_character()[0])
        self.assertEqual(skel.animation_files, [models.archive_path(cs.CHAR_SEQUENCES)])
        self.assertEqual([a for a in skel.attach if a[0] == cs.LAUNCH_KEY], [(cs.LAUNCH_KEY, cs.LAUNCH_POINT, 3)])
        # The start-up manifest (compositeworld's ids) is unchanged: the
        # file comes with the skeleton as its dependency.
        self.assertNotIn(cs.CHAR_SEQUENCES, compositeworld.base_ids())


if __name__ == "__main__":
    unittest.main()
