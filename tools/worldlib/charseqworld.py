"""The composed characters' sequences: an animation file combined into the
composite skeleton (compositeworld.SKELETON, whose entry content.py takes
from here), so that the demo character and
every character composed on that skeleton stand, walk, run, turn, swing and
cast.

A sequence's id is the key of an animation's hash in a weapon stance: hash
x 23 + the stance letter's index - 0x20000000 (32 bits). The character
animation table (agentview/avcharanim.cpp) names the hashes. Two stances:
"u" (unarmed) and "w", the stance of the demo character's staff (item type
2). The staff's stance alone has the attacks; both have the casts. An attack
carries its hit (event kind 1), the second attack a second hit (kind 21) as
well; a cast carries its release (kind 1), where a skill's projectile leaves
the hand's launch point. Walks, runs and side steps carry their two
footfalls (kinds 2 and 6), where the character view leaves steps and prints.

Every sequence runs over the skeleton's whole track time, as its own
sequence does, so a still pose is the same in every one of them."""

from . import models

CHAR_SEQUENCES = 13480

# The stance letters of the weapon stances, in stance order.
STANCE_LETTERS = "uswhbtprcdya"
UNARMED, STAFF = "u", "w"

# The launch point of a projectile on the hand (the character animation's
# attach point key), a little ahead of it.
LAUNCH_KEY = 0xAFF10225
LAUNCH_POINT = (8.0, 0.0, -4.0)

# (name, hash, length in 1e-5 s, events [(time, kind)]).
HIT, SECOND_HIT = 1, 21
# A footfall of foot 0 and of foot 1, where the character view leaves its
# step and print.
FOOT_0, FOOT_1 = 2, 6


def steps(length):
    """Foot 0 down a quarter into the stride, foot 1 three quarters."""
    return [(length // 4, FOOT_0), (3 * length // 4, FOOT_1)]


STANCE_SEQUENCES = [
    ("stand", 0x33E46F23, 100000, []),
    ("combat idle", 0x3712868A, 100000, []),
    ("fidget", 0x33E46E31, 100000, []),
    ("walk", 0x365BE353, 100000, steps(100000)),
    ("walk backward", 0x337428C9, 100000, steps(100000)),
    ("run forward", 0x365BEA51, 60000, steps(60000)),
    ("combat run forward", 0x365BD0E4, 60000, steps(60000)),
    ("sideways left", 0x304ED229, 80000, steps(80000)),
    ("sideways right", 0x304FEF53, 80000, steps(80000)),
    ("turn left", 0x36FF1A97, 50000, []),
    ("turn right", 0x304FEF10, 50000, []),
    ("death", 0x30213BC4, 100000, []),
    ("short cast", 0x37306E37, 80000, [(40000, HIT)]),
    ("cast wind-up", 0x3158BD67, 60000, []),
]
ATTACK_SEQUENCES = [
    ("attack", 0x337C96C1, 90000, [(45000, HIT)]),
    ("attack with next-attack mark", 0x3001DCFE, 100000, [(30000, HIT), (70000, SECOND_HIT)]),
    ("attack with value", 0x3011E7B1, 80000, [(40000, HIT)]),
]


def letter_index(letter):
    c = ord(letter) - ord("a")
    return c - (letter >= "k") - (letter >= "v") - 4 * (letter == "v") - (letter >= "z") - (letter == "z")


def key(hash_, letter):
    return (hash_ * 23 + letter_index(letter) - 0x20000000) & 0xFFFFFFFF


def rows():
    """(key, name, stance letter, length, events) of every sequence, in
    key order (the file lists them ascending)."""
    out = []
    for letter in (UNARMED, STAFF):
        for name, hash_, length, events in STANCE_SEQUENCES:
            out.append((key(hash_, letter), name, letter, length, events))
    for name, hash_, length, events in ATTACK_SEQUENCES:
        out.append((key(hash_, STAFF), name, STAFF, length, events))
    return sorted(out)


def animation_skeleton(tracks):
    """The animation file's skeleton over the composite skeleton's tracks:
    each sequence from 0 to its length, its events beside it."""
    sequences, events = [], []
    for k, _, _, length, seq_events in rows():
        first = len(events)
        events += seq_events
        sequences.append((k, 0, length, first, len(events), 1.0, 0))
    return models.Skeleton(tracks, sequences, events=events)


def with_sequences(skel):
    """The composite skeleton combining the sequences' file, with the
    projectile launch point on the hand (bone 3)."""
    skel.animation_files = [models.archive_path(CHAR_SEQUENCES)]
    skel.attach = list(skel.attach) + [(LAUNCH_KEY, LAUNCH_POINT, 3)]
    return skel


def skeleton_file():
    """The composite skeleton file (compositeworld.SKELETON: the body's
    geometry on the composed character's skeleton) combining the
    sequences."""
    skel, parts = models.composed_character()
    return models.packed_model(parts["char-body.mdl"], with_sequences(skel))


def combined(entries, skeleton_id):
    """The world's content entries with the composite skeleton's written by
    skeleton_file and needing the sequences' file, so that it is fetched
    with it; the start-up manifest, which names the skeleton, is unchanged."""
    out = []
    for base_id, name, writer, needs in entries:
        if base_id == skeleton_id:
            writer, needs = skeleton_file, list(needs) + [CHAR_SEQUENCES]
        out.append((base_id, name, writer, needs))
    return out


def sequences_file():
    skel, _ = models.composed_character()
    return models.packed_model(None, animation_skeleton(skel.tracks))


def content():
    return [(CHAR_SEQUENCES, "model-character-sequences", sequences_file, [])]
