#!/usr/bin/env python3
"""The demo character's picture test on the world's terrain: writes the
world's composite files as its build writes them, and composes the frame
the client should draw of the demo character (the composed character's
parts as the world's composite data dresses profession 3, sex 0) with its
shadow and bar over the terrain, with avchargl.py's rasteriser, ground and
shadow. Bone poses come from the animation reference
(engine/model/tests/mdlanimref.py) over the composed character's tracks,
which every one of the world's character sequences plays from its start
(tools/worldlib/charseqworld.py).

Usage:
    avchardemo.py SOURCE_DIR OUT files
        writes OUT/files/<id>: the composite data file, its skeleton (with
        the sequences' file it combines), its parts and their textures, as
        the world's archive holds them.
    avchardemo.py SOURCE_DIR OUT world ... [MUTATION]
        as avchargl.py's "world", the track time the time into the playing
        sequence. MUTATION "bar" raises the bar; "nohead" leaves the face
        and hair out; "dye" takes the next skin colour choice.
"""

import math
import os
import runpy
import sys

import numpy as np

SOURCE, OUT, MODE = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(SOURCE, "tools"))

import genconsttables  # noqa: E402
from worldlib import charseqworld, compositeworld, models  # noqa: E402

texref = runpy.run_path(os.path.join(SOURCE, "composite/tests/compositetexref.py"), run_name="compositetexref")


def write_files():
    folder = os.path.join(OUT, "files")
    os.makedirs(folder, exist_ok=True)
    entries = charseqworld.combined(compositeworld.content(), compositeworld.SKELETON) + charseqworld.content()
    for file_id, _, writer, _ in entries:
        with open(os.path.join(folder, str(file_id)), "wb") as f:
            f.write(writer())


def quantised(rgb):
    """A colour through a block-compressed texture's 5-6-5 end colours."""
    r5, g6, b5 = (round(c * m / 255) for c, m in zip(rgb, (31, 63, 31)))
    return np.array([r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4, b5 << 3 | b5 >> 2], dtype=float)


def coloured(rgb, record):
    """A part texture's flat colour as the composite paints it: decoded,
    turned by the colour record's five adjustment values (the composite
    texture model's colour), compressed again."""
    values = [(record[0] - 128) / 255, record[1] * 4 / 256, record[2] * 2 * math.pi / 256, record[3] * 4 / 256,
              record[4] * 2 / 256]
    texel = np.array([[list(quantised(rgb)) + [255.0]]])
    out = quantised(texref["apply_color"](texel, values)[0, 0, :3])
    r, g, b = (int(c) for c in out)
    return 0xFF000000 | r << 16 | g << 8 | b


# The demo character: race 0 (the first race with the profession's
# looks), profession 3, sex 0, every look and colour value 0, so each colour
# is the first of its race, profession and sex's list of choices.
PROFESSION, SEX = 3, 0
# Its size: the middle of the profession's 0.95 +- 0.08, over 15 height
# steps; height value 0 is step 8.
SCALE = 0.95 - 0.08 + 0.16 / 15 * 8


def demo_parts(mutation):
    """(geometry, colour) of what the demo character wears: the hair in its
    hair colour, the face, the body (torso and legs) and the boots in its
    race's skin in its skin colour. MUTATION "dye" takes the next skin
    colour, "nohead" leaves the face and hair out."""
    _, parts = models.composed_character()
    tables = genconsttables.build()
    info = tables["colorInfo"][PROFESSION]  # race 0's row
    skin_record = tables["skinColorRecord"][info[4 + 2 * SEX] + (1 if mutation == "dye" else 0)]
    hair_record = tables["hairColorRecord"][info[2 * SEX]]
    skin = coloured(compositeworld.COLOURS[compositeworld.SKIN[0]], skin_record)
    hair = coloured(compositeworld.COLOURS[compositeworld.HAIR_TEXTURE], hair_record)
    out = []
    if mutation != "nohead":
        out += [(parts["char-head.mdl"], hair), (parts["char-head.mdl"], skin)]
    return out + [(parts["char-body.mdl"], skin), (parts["char-boots.mdl"], skin)]


def main():
    if MODE == "files":
        write_files()
        return
    args = sys.argv[4:]
    mutation = args[29] if len(args) > 29 else ""
    saved = sys.argv
    sys.argv = [saved[0], SOURCE, OUT, "lib"]
    try:
        g = runpy.run_path(os.path.join(SOURCE, "agentview/tests/gl/avchargl.py"))
    finally:
        sys.argv = saved
    shared = g["world"].__globals__
    ref = shared["ref"]
    skel, _ = models.composed_character()
    wearing = demo_parts(mutation)

    # Seam vertices of every worn part with the same key are welded: each
    # takes the bones of all of them, weighted alike.
    seam_bones = {}
    for geometry, _ in wearing:
        for mesh in geometry.meshes:
            bone_of = [b for n, b in mesh.groups for _ in range(n)]
            for v, key in zip(mesh.seams, mesh.seam_keys or []):
                seam_bones.setdefault(key, set()).update(bone_of[v])

    def posed(at, facing, t):
        world = ref["placement"](at, facing, np.array([0.0, 0.0, -1.0]), SCALE)
        bones, _ = ref["pose"](skel, t, 0, 0.0, world)
        out = []
        for geometry, colour in wearing:
            for mesh in geometry.meshes:
                bone_of = [b for n, b in mesh.groups for _ in range(n)]
                for v, key in zip(mesh.seams, mesh.seam_keys or []):
                    bone_of[v] = sorted(seam_bones[key])
                q = []
                for k, p in enumerate(mesh.positions):
                    m = sum(bones[b] for b in bone_of[k]) / len(bone_of[k])
                    q.append(m[:, :3] @ np.array(p) + m[:, 3])
                for k in range(0, len(mesh.indices), 3):
                    out.append((colour, [q[i] for i in mesh.indices[k:k + 3]]))
        return out

    shared["posed"] = posed
    # The bar hangs over the composed skeleton's one cylinder (it serves
    # every slot), scaled.
    (_, radius, top, bottom), = skel.cylinders
    shared["CYLINDERS"] = [(k, radius * SCALE, top * SCALE, bottom * SCALE) for k in range(3)]
    shared["world"](args[:29] + (["bar"] if mutation == "bar" else []))


main()
