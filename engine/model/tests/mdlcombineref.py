#!/usr/bin/env python3
"""A model of the part combiner, kept apart from the C++ one, over the
world's composed character (tools/worldlib/models.py) as its disk parts
hold it (no cloth): sets by texture, groups by their bones, seams welded
within a set, unused bones cut and the rest renumbered. Prints the result
in the form the composed-model test prints the client's.

Usage: mdlcombineref.py SOURCE_DIR PART...
"""

import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))

from worldlib import models  # noqa: E402

NO_SLOT = 0x10000000


def f(v):
    # Through float32 first, as the file stores it.
    import struct
    return "%.3f" % struct.unpack("<f", struct.pack("<f", v))[0]


def parents_of(tracks):
    parents, open_ = [], []
    for b, t in enumerate(tracks):
        if b:
            open_.append(b - 1)
        pops = min(t.flags & 0xFF, len(open_))
        del open_[len(open_) - pops:]
        parents.append(open_[-1] if open_ else None)
    return parents


def intern(st, bones):
    bones = tuple(sorted(bones))
    if bones not in st["groups"]:
        st["groups"].append(bones)
        st["lists"][bones] = []
    return bones


def main():
    skel, parts = models.composed_character()
    names = sys.argv[2:]
    sets = []  # [texture, [(part, mesh)]]
    for name in names:
        g = parts[name]
        for m in g.meshes:
            key = g.textures[0].lower()
            for s in sets:
                if s[0] == key:
                    s[1].append(m)
                    break
            else:
                sets.append([key, [m]])

    usage = [0] * len(skel.tracks)
    seams = {}  # key -> {"pos", "normal", "cmds": [[set, producer, group bones, welded]], "groups": [bones]}
    set_state = []
    for si, (_, meshes) in enumerate(sets):
        # Groups: sorted bone tuples in order of interning, each with its
        # copies (mesh, first, count, seam key).
        st = {"groups": [], "lists": {}}
        groups, lists = st["groups"], st["lists"]
        for m in meshes:
            for _, bones in m.groups:
                intern(st, bones)
        for mi, m in enumerate(meshes):
            group_of = []
            for count, bones in m.groups:
                group_of += [tuple(sorted(bones))] * count
            keys = m.seam_keys if m.seam_keys is not None else [0x5EA0 + k for k in range(len(m.seams))]
            seam_at = dict(zip(m.seams, keys))
            v = 0
            while v < len(m.positions):
                if v in seam_at:
                    key = seam_at[v]
                    sv = seams.setdefault(key, {"pos": m.positions[v], "normal": m.normals[v], "cmds": [],
                                                "groups": []})
                    for cmd in sv["cmds"]:
                        if cmd[0] == si:
                            pm, pv = cmd[1]
                            a, b = meshes[pm].uv_sets[0][pv], m.uv_sets[0][v]
                            if abs(a[0] - b[0]) <= 1 / 256 and abs(a[1] - b[1]) <= 1 / 256:
                                cmd[3].append((mi, v))
                                break
                    else:
                        sv["cmds"].append([si, (mi, v), group_of[v], []])
                    sv["groups"].append(group_of[v])
                    v += 1
                    continue
                first, g = v, group_of[v]
                while v < len(m.positions) and v not in seam_at and group_of[v] == g:
                    v += 1
                lists[g].append((mi, first, v - first, None))
                for b in g:
                    usage[b] = 1
        set_state.append(st)

    for key, sv in seams.items():
        used = []
        for bones in sv["groups"]:
            for b in bones:
                if usage[b] == 1 and b not in used and len(used) < 4:
                    used.append(b)
        if not used:
            for bones in sv["groups"]:
                for b in bones:
                    usage[b] = 1
        for cmd in sv["cmds"]:
            st = set_state[cmd[0]]
            g = intern(st, used) if used else cmd[2]
            cmd[2] = g
            st["lists"][g].append((cmd[1][0], cmd[1][1], 1, key))

    attach = sorted(skel.attach, key=lambda a: a[2])
    for _, _, bone in attach:
        if not usage[bone]:
            usage[bone] = 2
    parents = parents_of(skel.tracks)
    for b in reversed(range(len(skel.tracks))):
        if usage[b] and parents[b] is not None and not usage[parents[b]]:
            usage[parents[b]] = 2
    bone_new, slot_new, kept = {}, {}, []
    for b in range(len(skel.tracks)):
        if usage[b]:
            bone_new[b] = len(kept)
            kept.append(b)
            if usage[b] == 1:
                slot_new[b] = len(slot_new)

    out = []
    for si, (_, meshes) in enumerate(sets):
        st = set_state[si]
        numbered = [g for g in st["groups"] if st["lists"][g]]
        verts, remap = [], {}
        for number, g in enumerate(numbered):
            for mi, first, count, key in st["lists"][g]:
                m = meshes[mi]
                for v in range(first, first + count):
                    pos, normal = (seams[key]["pos"], seams[key]["normal"]) if key is not None else \
                        (m.positions[v], m.normals[v])
                    remap[(mi, v)] = len(verts)
                    verts.append((pos, number, normal, m.uv_sets[0][v]))
        for key, sv in seams.items():
            for cmd in sv["cmds"]:
                if cmd[0] == si:
                    for w in cmd[3]:
                        remap[w] = remap[cmd[1]]
        out.append("mesh %d %d" % (si, len(verts)))
        for pos, number, normal, uv in verts:
            out.append("v %s %s %s %d %s %s %s %s %s" % (f(pos[0]), f(pos[1]), f(pos[2]), number, f(normal[0]),
                                                        f(normal[1]), f(normal[2]), f(uv[0]), f(uv[1])))
        out.append("i " + " ".join(str(remap[(mi, x)]) for mi, m in enumerate(meshes) for x in m.indices))
        for g in numbered:
            out.append("g %d %s" % (len(g), " ".join(str(slot_new[b]) for b in g)))
    open_ = []
    for b in kept:
        t = skel.tracks[b]
        parent = bone_new[parents[b]] if parents[b] is not None else None
        pops = 0
        while open_ and open_[-1] != parent:
            open_.pop()
            pops += 1
        open_.append(bone_new[b])
        own = sum(1 for a in attach if a[2] == b)
        flags = (t.flags & 0xC0000000) | pops | (own << 8) | (0 if usage[b] == 1 else NO_SLOT)
        out.append("bone %s %s %s 0x%x" % (f(t.pivot[0]), f(t.pivot[1]), f(t.pivot[2]), flags))
    for key, _, bone in attach:
        out.append("attach 0x%x %d" % (key, bone_new[bone]))
    print("\n".join(out))


main()
