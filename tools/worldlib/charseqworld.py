"""The composed characters' sequences: animation files combined into the
composite skeleton (compositeworld.SKELETON, whose entry content.py takes
from here), so that the demo character and every character composed on
that skeleton stand, walk, run, turn, swing, flinch, cast and fall as
humanoid.py moves its bones.

A sequence's id is the key of an animation's hash in a weapon stance: hash
x 23 + the stance letter's index - 0x20000000 (32 bits). The character
animation table (agentview/avcharanim.cpp) names the hashes. Two stances:
"u" (unarmed) and "w", the stance of the demo character's staff (item type
2). The staff's stance alone has the attacks; both have the casts. An attack
carries its hit (event kind 1), the second attack a second hit (kind 21) as
well; a cast carries its release (kind 1), where a skill's projectile leaves
the hand's launch point. Walks, runs and side steps carry their two
footfalls (kinds 2 and 6), where the character view leaves steps and prints.
Character select's moods are the unarmed stance's stand, walk backward,
run, and turns.

Each motion is a file of its own whose sequences run from 0: the character
view takes an event's time as the wait from its sequence's start."""

from . import humanoid, models

CHAR_SEQUENCES = 13480

# The stance letters of the weapon stances, in stance order.
STANCE_LETTERS = "uswhbtprcdya"
UNARMED, STAFF = "u", "w"

# The launch point of a projectile on the hand (the character animation's
# attach point key), a little ahead of it, on the forearm below the elbow.
LAUNCH_KEY = 0xAFF10225
LAUNCH_POINT = humanoid.scaled((0.0, -8.0, 26.0))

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
    ("hit reaction", 0x338019B5, 50000, []),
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


def motions():
    """The motion names, one animation file each, in file id order."""
    out = []
    for name, _, _, _ in STANCE_SEQUENCES + ATTACK_SEQUENCES:
        if name not in out:
            out.append(name)
    return out


def file_of(motion):
    """The base id of a motion's animation file."""
    return CHAR_SEQUENCES + motions().index(motion)


def rows():
    """(key, name, stance letter, length, events) of every sequence, in
    key order (the files list them ascending)."""
    out = []
    for letter in (UNARMED, STAFF):
        for name, hash_, length, events in STANCE_SEQUENCES:
            out.append((key(hash_, letter), name, letter, length, events))
    for name, hash_, length, events in ATTACK_SEQUENCES:
        out.append((key(hash_, STAFF), name, STAFF, length, events))
    return sorted(out)


def animation_skeleton(motion):
    """A motion's animation file's skeleton: the humanoid's tracks keyed
    for it, each of its sequences from 0 to its length, its events beside
    it."""
    mine = [r for r in rows() if r[1] == motion]
    sequences, events = [], []
    for k, _, _, length, seq_events in mine:
        first = len(events)
        events += seq_events
        sequences.append((k, 0, length, first, len(events), 1.0, 0))
    return models.Skeleton(humanoid.motion_tracks(motion, mine[0][3]), sequences, events=events)


def with_sequences(skel):
    """A humanoid skeleton combining the motions' files, with the
    projectile launch point on the weapon hand."""
    skel.animation_files = [models.archive_path(file_of(m)) for m in motions()]
    skel.attach = list(skel.attach) + [(LAUNCH_KEY, LAUNCH_POINT, humanoid.R_FORE)]
    return skel


def skeleton_file():
    """The composite skeleton file (compositeworld.SKELETON: the body's
    geometry on the humanoid skeleton) combining the motions."""
    from . import compositeworld
    geom, skel = compositeworld.part_geometry("char-body.mdl", None)
    return models.packed_model(geom, with_sequences(skel))


def combined(entries, skeleton_id):
    """The world's content entries with the composite skeleton's written by
    skeleton_file and needing the motions' files, so that they are fetched
    with it; the start-up manifest, which names the skeleton, is unchanged."""
    out = []
    for base_id, name, writer, needs in entries:
        if base_id == skeleton_id:
            writer, needs = skeleton_file, list(needs) + base_ids()
        out.append((base_id, name, writer, needs))
    return out


def sequences_file(motion):
    return models.packed_model(None, animation_skeleton(motion))


def base_ids():
    return [file_of(m) for m in motions()]


def content():
    return [(file_of(m), "model-character-" + m.replace(" ", "-"), (lambda m=m: sequences_file(m)), [])
            for m in motions()]
