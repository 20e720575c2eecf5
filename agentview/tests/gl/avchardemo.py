#!/usr/bin/env python3
"""The demo character's picture test on the world's terrain: writes the
world's composite files as its build writes them, and composes the frame
the client should draw of the demo character (the humanoid's parts as the
world's composite data dresses profession 3, sex 0) with its shadow and bar
over the terrain, with avchargl.py's rasteriser, ground and shadow. Bone
poses come from the animation reference (engine/model/tests/mdlanimref.py)
over the tracks of the motion playing (tools/worldlib/humanoid.py and
charseqworld.py), which the environment's AVCHARDEMO_MOTION names (the
stand by default).

Usage:
    avchardemo.py SOURCE_DIR OUT files
        writes OUT/files/<id>: the composite data file, its skeleton (with
        the motions' files it combines), its parts and their textures, as
        the world's archive holds them; OUT/motions.txt the motions' ids.
    avchardemo.py SOURCE_DIR OUT world ... [MUTATION]
        as avchargl.py's "world", the track time the time into the playing
        sequence. MUTATION "bar" raises the bar; "nohead" leaves the face
        and hair out; "dye" takes the next skin colour choice. Also writes
        OUT/dyes.txt: the skin and hair colours painted (ARGB, hex).
"""

import math
import os
import runpy
import sys

import numpy as np

SOURCE, OUT, MODE = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(SOURCE, "tools"))

import avchargllib  # noqa: E402
import genconsttables  # noqa: E402
from worldlib import charseqworld, compositeworld, humanoid  # noqa: E402

texref = runpy.run_path(os.path.join(SOURCE, "composite/tests/compositetexref.py"), run_name="compositetexref")


def write_files():
    folder = os.path.join(OUT, "files")
    os.makedirs(folder, exist_ok=True)
    entries = charseqworld.combined(compositeworld.content(), compositeworld.SKELETON) + charseqworld.content()
    for file_id, _, writer, _ in entries:
        with open(os.path.join(folder, str(file_id)), "wb") as f:
            f.write(writer())
    with open(os.path.join(OUT, "motions.txt"), "w") as f:
        f.write(" ".join(str(i) for i in charseqworld.base_ids()) + "\n")


def quantised(rgb):
    """A colour through a block-compressed texture's 5-6-5 end colours."""
    r5, g6, b5 = (round(c * m / 255) for c, m in zip(rgb, (31, 63, 31)))
    return np.array([r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4, b5 << 3 | b5 >> 2], dtype=float)


def ycc(rgb):
    """The block encoder's luminance and colour differences of a colour."""
    r, g, b = (int(c) for c in rgb)
    return (13992 * r + 47053 * g + 4748 * b, 32897 * b - 7540 * r - 25356 * g + 0x7FFF80,
            32897 * r - 29881 * g - 3015 * b + 0x7FFF80)


def from_ycc(y, cb, cr):
    def clamp(v):
        return min(255, max(0, v))
    return (clamp(((y << 16) + 103197 * cr + 0x71A00000 >> 32) - 202),
            clamp(((y << 16) - 30688 * cr - 12272 * cb + 0xE8400000 >> 32) + 83),
            clamp(((y << 16) + 121613 * cb + 0x79B00000 >> 32) - 238))


def widened(c):
    r, g, b = c >> 11, c >> 5 & 63, c & 31
    return (r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2)


def block_palette(c0, c1):
    """The four colours of a block's ends: two thirds rounded, or (ends in
    the three-colour order) the midpoint twice."""
    e0, e1 = np.array(widened(c0)), np.array(widened(c1))
    if c0 <= c1:
        return [e0, e1, (e0 + e1 + 1) // 2, (e0 + e1 + 1) // 2]
    return [e0, e1, (2 * e0 + e1 + 1) // 3, (e0 + 2 * e1 + 1) // 3]


def encoded(rgb):
    """A flat opaque colour through the block encoder the composite's blit
    textures are written with (blending into a block texture decodes the
    block, blends and encodes it again): its line fit to floor and ceiling
    ends, refined one channel step at a time until the error of the 16
    pixels is below 16 x 2^19, which the encoder accepts. Returns the colour
    the block decodes to."""
    p = ycc(rgb)
    r, g, b = from_ycc(*p)  # both ends of a flat block's line
    a = (31 * r // 255) << 11 | (63 * g // 255) << 5 | 31 * b // 255
    e = ((31 * r + 254) // 255) << 11 | ((63 * g + 254) // 255) << 5 | (31 * b + 254) // 255
    if a == e:
        if e & 0x1F < 31:
            e += 1
        else:
            a -= 1
    pair = [max(a, e), min(a, e)]

    def fit(c0, c1):
        error, index = min((2 * abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]), k)
                           for k, q in enumerate(ycc(c) for c in block_palette(c0, c1)))
        colour = block_palette(c0, c1)[index]
        return 16 * error, colour, 16 * (np.array(rgb[::-1]) - colour[::-1])  # sums blue, green, red

    best, (best_error, best_colour, sums), v = list(pair), fit(*pair), 0
    candidate = list(pair)
    first = True
    while True:
        if first:
            first = False
            if best_error < 16 * 524288:
                break
        else:
            error, colour, s = fit(*candidate)
            if error < best_error:
                best, best_error, best_colour, sums = list(candidate), error, colour, s
                if error < 16 * 524288:
                    break
                v = max(0, v - 1)
        if v // 2 == 3:
            break
        step, field = ((0x0001, 0x001F), (0x0020, 0x07E0), (0x0800, 0xF800))[v // 2]
        candidate = list(best)
        k = v % 2
        moved = candidate[k] + step if sums[v // 2] > 0 else candidate[k] - step
        candidate[k] = (candidate[k] & ~field) | (moved & field)
        if candidate[0] < candidate[1]:
            candidate.reverse()
        v += 1
    return best_colour


def coloured(rgb, record, blended=False):
    """A part texture's flat colour as the composite paints it: decoded,
    turned by the colour record's five adjustment values (the composite
    texture model's colour), compressed again; BLENDED into the skin's
    blit texture, which encodes each block it blends into anew."""
    values = [(record[0] - 128) / 255, record[1] * 4 / 256, record[2] * 2 * math.pi / 256, record[3] * 4 / 256,
              record[4] * 2 / 256]
    texel = np.array([[list(quantised(rgb)) + [255.0]]])
    out = quantised(texref["apply_color"](texel, values)[0, 0, :3])
    if blended:
        out = encoded(out)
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
    parts = {name: compositeworld.variant_geometry(part, compositeworld.variant(name, PROFESSION, SEX))[0]
             for name, part in (("body", "char-body.mdl"), ("head", "char-head.mdl"), ("hair", "char-hair.mdl"),
                                ("boots", "char-boots.mdl"))}
    tables = genconsttables.build()
    info = tables["colorInfo"][PROFESSION]  # race 0's row
    skin_record = tables["skinColorRecord"][info[4 + 2 * SEX] + (1 if mutation == "dye" else 0)]
    hair_record = tables["hairColorRecord"][info[2 * SEX]]
    skin = coloured(compositeworld.COLOURS[compositeworld.SKIN[0]], skin_record, blended=True)
    hair = coloured(compositeworld.COLOURS[compositeworld.HAIR_TEXTURE], hair_record)
    with open(os.path.join(OUT, "dyes.txt"), "w") as f:
        f.write("%08x %08x\n" % (skin, hair))
    out = []
    if mutation != "nohead":
        out += [(parts["hair"], hair), (parts["head"], skin)]
    return out + [(parts["body"], skin), (parts["boots"], skin)]


def motion_skeleton():
    """The composite skeleton with the keys of the motion playing."""
    motion = os.environ.get("AVCHARDEMO_MOTION", "stand")
    length = [r[3] for r in charseqworld.rows() if r[1] == motion][0]
    skel = humanoid.skeleton()
    skel.tracks = humanoid.motion_tracks(motion, length)
    return skel


def boundaries(inside, colour, reach):
    """The pixels within REACH of where INSIDE ends or, inside, COLOUR
    changes."""
    h, w = inside.shape
    pad = np.pad(inside, 1, mode="edge")
    change = np.zeros((h, w), bool)
    cpad = np.pad(colour, ((1, 1), (1, 1), (0, 0)), mode="edge") if colour is not None else None
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            other = pad[1 + dy:1 + dy + h, 1 + dx:1 + dx + w]
            change |= inside != other
            if cpad is not None:
                shifted = cpad[1 + dy:1 + dy + h, 1 + dx:1 + dx + w]
                change |= inside & other & (np.abs(colour - shifted).max(axis=2) > 0)
    out = change.copy()
    for _ in range(reach - 1):
        pad = np.pad(out, 1)
        out = out | pad[:-2, 1:-1] | pad[2:, 1:-1] | pad[1:-1, :-2] | pad[1:-1, 2:]
    return out


def main():
    if MODE == "files":
        write_files()
        return
    args = sys.argv[4:]
    mutation = args[29] if len(args) > 29 else ""
    g = avchargllib.load(SOURCE, OUT)
    shared = g["world"].__globals__
    ref = shared["ref"]
    skel = motion_skeleton()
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
    # The humanoid is many small boxes: the edges between two triangles of
    # one colour (a quad's diagonal, a face against the next box of the same
    # part) are no place the frame can differ. Only where the colour changes
    # or the figure ends is a pixel left to either side.
    draw, pool = shared["rasterise"], shared["sun_texture"]

    def rasterise(triangles, project, colour, depth, edge):
        draw(triangles, project, colour, depth, np.zeros_like(edge))
        edge |= boundaries(np.isfinite(depth), colour, 1)

    def sun_texture(size, sin_e, cos_e, w, h, at, facing, t, margin=1.5):
        covered, _ = pool(size, sin_e, cos_e, w, h, at, facing, t, margin)
        return covered, boundaries(covered, None, int(math.ceil(margin)))

    shared["rasterise"], shared["sun_texture"] = rasterise, sun_texture
    # The bar hangs over the composed skeleton's one cylinder (it serves
    # every slot), scaled.
    (_, radius, top, bottom), = skel.cylinders
    shared["CYLINDERS"] = [(k, radius * SCALE, top * SCALE, bottom * SCALE) for k in range(3)]
    shared["world"](args[:29] + (["bar"] if mutation == "bar" else []))


main()
