#!/usr/bin/env python3
"""Writes model files with the world's model writers (tools/worldlib/models.py)
and what a reader must find in them, for the model module's tests.

Usage: tools/mkmodelfixtures.py OUT

OUT receives:
  prop.bin, prop-animations.bin   the world's prop and its animation file,
                                  packed (archive ids in expected.txt)
  smoke-prop.bin                  the world's smoking post (banner, cloud)
  far-marker.bin                  the world's far waymarker (an impostor)
  char-cape.bin                   the composed character's cape part on its
                                  skeleton
  disk.mdl                        a model file on disk in full form
  broken-<knob>.bin               the prop broken by one corruption knob
  expected.txt                    one fact per line, words separated by
                                  spaces:
    file NAME ID                    a packed file and the archive id it is
                                    stored under
    mesh NAME K VERTICES INDICES FVF   mesh K: counts, graphics vertex format
    vertex NAME K I X Y Z NX NY NZ U V a vertex of mesh K as written
    indices NAME K I0 I1 ...        the first indices of mesh K
    sequence NAME I OWNER ANIM START END FIRST LAST LOOP VALUE
    event NAME I TICKS KIND
    rotation NAME TRACK KEY X Y Z W a rotation key (sign free)
    sound NAME I SEQUENCE TICKS NAME_INDEX
    cloth NAME COUNT VERTICES LOCKED INDICES
    emitter NAME CLOUDS ATTACH PERIOD TOP-SPEED
    impostor NAME DISTANCE          the skeleton allows an impostor
    lineage NAME COUNT
    banner NAME TOP-Z LENGTH        where a banner's locked row hangs at
                                    rest, how far below it the hem
    cape NAME BONE SHOULDER-Z BACK-Y LENGTH   the cape's bone and where it
                                    hangs at rest (up is -z, the back +y)
    broken KNOB CHUNK CODE          the packed chunk whose expansion fails
                                    (0: none), else the skeleton reader's
                                    result code
    times HEX V1 V2 ...             non-decreasing u32 values and their
                                    second-difference code (hexadecimal)
    word HEX BASE VALUE             a u16 value's delta code from a base
"""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from worldlib import farprops, fightworld, models, modelworld, smokepost  # noqa: E402

# The chunk each knob breaks, or the skeleton read's result code.
KNOBS = {
    "index": (3000, 0),
    "list-version": (3003, 0),
    "key-times": (3001, 0),
    "runs": (3000, 0),
    "trailing": (3000, 0),
    "sequence": (0, 8),
}

SAMPLES = [0, 17, 130, 255]

# The archive id the cape part is stored under here (the tests' own archive).
CAPE_FILE = 13296


def graphics_fvf(file_fvf):
    return (file_fvf & 0xF) | (((file_fvf >> 12) & 3) << 4) | (((file_fvf >> 4) & 0xFF) << 8)


def stride(fvf):
    size = 0
    for bit, width in ((0x1, 12), (0x2, 4), (0x4, 12), (0x8, 4), (0x10, 12), (0x20, 12), (0x40, 12)):
        if fvf & bit:
            size += width
    return size + 8 * bin((fvf >> 8) & 0xFF).count("1")


def mesh_facts(name, geom):
    lines = []
    for k, mesh in enumerate(geom.meshes):
        fvf = graphics_fvf(models.file_fvf(mesh))
        lines.append("mesh %s %d %d %d %d %d" % (name, k, len(mesh.positions), len(mesh.indices), fvf, stride(fvf)))
        for i in SAMPLES:
            if i < len(mesh.positions):
                p, n, uv = mesh.positions[i], mesh.normals[i], mesh.uv_sets[0][i]
                lines.append("vertex %s %d %d %r %r %r %r %r %r %r %r" % ((name, k, i) + tuple(p) + tuple(n) + uv))
        lines.append("indices %s %d %s" % (name, k, " ".join(str(i) for i in mesh.indices[:12])))
    return lines


def merged(skeletons):
    """Sequences and events of skeletons combined: per animation id the
    sequences of the earliest skeleton, sorted by id; events re-sliced."""
    records = []
    for owner, skel in enumerate(skeletons):
        for seq in skel.sequences:
            records.append((seq[0], owner, seq))
    records.sort(key=lambda r: (r[0], r[1]))
    kept, first_owner = [], {}
    for anim, owner, seq in records:
        first_owner.setdefault(anim, owner)
        if first_owner[anim] == owner:
            kept.append((owner, seq))
    sequences, events = [], []
    for owner, (anim, start, end, first, last, value, loop) in kept:
        begin = len(events)
        events += skeletons[owner].events[first:last]
        sequences.append((owner, anim, start, end, begin, len(events), loop, value))
    return sequences, events


def skeleton_facts(name, skeletons):
    lines = []
    sequences, events = merged(skeletons) if len(skeletons) > 1 else (
        [(0, a, s, e, f, la, lo, v) for a, s, e, f, la, v, lo in skeletons[0].sequences], skeletons[0].events)
    for i, seq in enumerate(sequences):
        lines.append("sequence %s %d %d %d %d %d %d %d %d %r" % ((name, i) + seq))
    for i, (ticks, kind) in enumerate(events):
        lines.append("event %s %d %d %d" % (name, i, ticks, kind))
    for t, track in enumerate(skeletons[0].tracks):
        for key, (_, codes) in enumerate(track.rotations):
            lines.append("rotation %s %d %d %r %r %r %r" % ((name, t, key) + models.euler_quaternion(codes)))
    resolved = []
    for ticks, anim, ordinal, name_index, _, _ in skeletons[0].sounds:
        ids = [seq[1] for seq in sequences]
        at = next((k for k, a in enumerate(ids) if a >= anim), len(ids)) + ordinal
        if at < len(ids) and ids[at] == anim:
            resolved.append((at, ticks, name_index))
        elif anim == models.NO_SEQUENCE_SOUND:
            resolved.append((0x10000, 0, name_index))
    resolved.sort(key=lambda r: (r[0], r[1]))
    for i, sound in enumerate(resolved):
        lines.append("sound %s %d %d %d %d" % ((name, i) + sound))
    lines.append("lineage %s %d" % (name, len(skeletons) - 1))
    return lines


def delta_facts():
    """Values across every code length, from a fixed seed."""
    rng = random.Random(68)
    lines = []
    for length in (1, 2, 7, 40):
        for _ in range(6):
            values, v = [], rng.choice([0, 1 << 31, 0xFFFFFF00])
            for _ in range(length):
                v = min(0xFFFFFFFF, v + rng.choice([0, 1, 63, 64, 8191, 8192, 1 << 20, 1 << 27, rng.randrange(1 << 32)]))
                values.append(v)
            lines.append("times %s %s" % (models.delta_delta_times(values).hex(), " ".join(map(str, values))))
    for _ in range(60):
        base = rng.randrange(65536)
        value = rng.choice([base, (base + rng.choice([1, 63, 64, 8191, 8192, 32767, 32768])) & 0xFFFF,
                            rng.randrange(65536)])
        lines.append("word %s %d %d" % (models.signed_word_delta(value, base).hex(), base, value))
    return lines


def main(argv):
    if len(argv) != 1:
        sys.exit(__doc__)
    out = argv[0]
    os.makedirs(out, exist_ok=True)

    def write(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    lines = []
    geom = modelworld.prop_geometry()
    skel = modelworld.prop_skeleton()
    animations = modelworld.prop_animation_skeleton()
    write("prop-animations.bin", modelworld.prop_animations())
    lines.append("file prop-animations %d" % modelworld.PROP_ANIMATIONS)
    write("prop.bin", modelworld.prop())
    lines.append("file prop %d" % modelworld.PROP)
    lines += mesh_facts("prop", geom)
    lines += skeleton_facts("prop", [skel, animations])
    for cloth in geom.cloths:
        lines.append("cloth prop %d %d %d %d" % (len(geom.cloths), len(cloth.vertices), cloth.lock_count,
                                                 len(cloth.indices)))
    # The lantern's banner hangs from its locked top row (the first).
    hung = geom.cloths[0].vertices
    lines.append("banner prop %g %g" % (hung[0][2], abs(hung[-1][2] - hung[0][2])))

    smoke = modelworld.smoke_prop_geometry()
    write("smoke-prop.bin", modelworld.smoke_prop())
    lines.append("file smoke-prop %d" % modelworld.SMOKE_PROP)
    for cloud in smoke.clouds:
        for e in cloud.emitters:
            lines.append("emitter smoke-prop %d %d %g %g" % (len(smoke.clouds), e.attach, e.period, e.speed[1]))
    # The banner's locked row hangs from the arm's level; the rest hangs
    # below it, no further than the banner's length.
    lines.append("banner smoke-prop %g %g" % (smokepost.ARM_Z, smokepost.BANNER_LENGTH))

    write("far-marker.bin", farprops.marker())
    lines.append("file far-marker %d" % farprops.MARKER)
    lines.append("impostor far-marker %g" % farprops.IMPOSTOR_DISTANCE)

    skel_c, parts = models.composed_character()
    write("char-cape.bin", models.packed_model(parts["char-cape.mdl"], skel_c))
    lines.append("file char-cape %d" % CAPE_FILE)
    lines.append("cape char-cape %d %g %g %g" % (models.CAPE_BONE, models.CAPE_SHOULDER_Z, models.CAPE_BACK_Y,
                                                 models.CAPE_LENGTH))

    # The harbour's chest: its lid rises (up is -z) as it opens, and rests
    # shut while it idles.
    write("fight-chest.bin", fightworld.chest_file())
    lines.append("file fight-chest %d" % fightworld.CHEST_MODEL)
    lines.append("gadget fight-chest %d %d %d %g %g" % (fightworld.GADGET_IDLE, fightworld.GADGET_OPEN,
                                                        fightworld.MOVING_BONE, -fightworld.LID_RISE,
                                                        fightworld.OPEN_EXECUTE * 1e-5))

    disk_geom = models.Geometry([modelworld.grid_mesh(6, 5, 3.0, modelworld.hill, groups=[(12, [0]), (18, [1])])],
                                textures=["disk-stone.dds"])
    disk_skel = models.Skeleton(modelworld.prop_tracks(), [(modelworld.IDLE, 0, 80000, 0, 1, 1.0, 0)],
                                events=[(40000, 9)])
    write("disk.mdl", models.full_model(disk_geom, disk_skel))
    lines += mesh_facts("disk", disk_geom)
    lines += skeleton_facts("disk", [disk_skel])

    for knob, (chunk, code) in sorted(KNOBS.items()):
        write("broken-%s.bin" % knob, models.packed_model(geom, skel, corrupt=knob))
        lines.append("broken %s %d %d" % (knob, chunk, code))
    lines += delta_facts()
    with open(os.path.join(out, "expected.txt"), "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
