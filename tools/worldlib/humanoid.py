"""The world's people: a humanoid skeleton, bodies built of boxes on it
(torso, two arms, two legs, head, hair or headgear, feet), a look for every
profession and sex, and the skeleton's motions as bone keys.

Up is -z and a character faces +y, the way a model placed in the world
looks. Its feet stand at z = 0 and its head's top near z = -64, as the
composite's cylinder says: the size the pregame's stage frames whole at its
default zoom below the card row, hat and all, and a person beside the
world's houses. The measures below
are laid out on a body 128 tall facing -y, its weapon hand at +x, and
turned round (a half turn about z) and scaled by SCALE as the files are
written; the motions' turns about x and y change sign with it.

Bones in file order (each after its parent, depth first):
  0 root (the pelvis, at the ground: it carries the whole body)
  1 spine (the torso, turning at the waist)
  2 head (on the spine, at the neck)
  3 upper arm of the weapon hand (on the spine, at the shoulder)
  4 forearm of the weapon hand (at the elbow; the hand's attach point)
  5 the other upper arm, 6 its forearm
  7 thigh of the weapon side (on the root, at the hip), 8 its shin
  9 the other thigh, 10 its shin"""

import math

from . import models

ROOT, SPINE, HEAD, R_ARM, R_FORE, L_ARM, L_FORE, R_THIGH, R_SHIN, L_THIGH, L_SHIN = range(11)
# Each bone's parent: the file stores how many levels it climbs from the
# bone before it.
PARENT = [None, ROOT, SPINE, SPINE, R_ARM, SPINE, L_ARM, ROOT, R_THIGH, ROOT, L_THIGH]

SCALE = 0.5
HIP_Z = -62.0
WAIST_Z = -64.0
NECK_Z = -104.0
HEAD_TOP_Z = -128.0
SHOULDER_Z = -99.0
ELBOW_Z = -75.0
KNEE_Z = -32.0
HIP_X = 7.0

HAND_KEY = models.CHARACTER_HAND_KEY
BACK_KEY = models.CHARACTER_BACK_KEY
NECK_KEYS = models.CHARACTER_NECK_KEYS


def _depth(bone):
    d = 0
    while PARENT[bone] is not None:
        bone = PARENT[bone]
        d += 1
    return d


def _climb(bone):
    """The levels a bone climbs from the one before it to its parent."""
    if bone == 0:
        return 0
    return _depth(bone - 1) + 1 - _depth(bone)


def scaled(p):
    """A point of the layout in the files: turned to face +y, scaled."""
    return (-p[0] * SCALE, -p[1] * SCALE, p[2] * SCALE)


def pivots(look=None):
    look = look or Look()
    sx = look.shoulder + 3.0
    return [scaled(p) for p in [
        (0.0, 0.0, 0.0), (0.0, 0.0, WAIST_Z), (0.0, 0.0, NECK_Z),
        (sx, 0.0, SHOULDER_Z), (sx + 1.0, 0.0, ELBOW_Z), (-sx, 0.0, SHOULDER_Z), (-sx - 1.0, 0.0, ELBOW_Z),
        (HIP_X, 0.0, HIP_Z), (HIP_X, 0.0, KNEE_Z), (-HIP_X, 0.0, HIP_Z), (-HIP_X, 0.0, KNEE_Z)]]


# Where the hand holds: on the forearm, below the elbow, a little ahead.
HAND_OFFSET = scaled((0.0, -2.0, 24.0))
# The bounding cylinder: radius and top.
RADIUS, TOP = 30.0 * SCALE, 128.0 * SCALE


def skeleton(look=None):
    """The skeleton (rest pose, its one still sequence), with the hand's and
    the back's attach points."""
    tracks = [models.Track(pivot=p, flags=_climb(k)) for k, p in enumerate(pivots(look))]
    return models.Skeleton(tracks, [(0x10, 0, 100000, 0, 0, 1.0, 0)], cylinders=[(0, RADIUS, TOP, 0.0)],
                           attach=[(HAND_KEY, HAND_OFFSET, R_FORE), (BACK_KEY, scaled((0.0, 9.0, 0.0)), SPINE)],
                           composited=True)


# ---------------------------------------------------------------------------
# Boxes.

def box(x0, x1, y0, y1, z0, z1, top=None):
    """A box's (positions, normals, uvs, indices) with flat faces, four
    vertices a face; TOP (dx, dy) shrinks (or, negative, widens) its -z
    face on each side, so that a box tapers. The faces wind outward."""
    tx, ty = top or (0.0, 0.0)
    # Corners: the +z (bottom) face at full size, the -z (top) face shrunk.
    def c(ix, iy, iz):
        if iz == 0:
            return (x0 + tx if ix == 0 else x1 - tx, y0 + ty if iy == 0 else y1 - ty, z0)
        return (x0 if ix == 0 else x1, y0 if iy == 0 else y1, z1)
    faces = [
        # (corners, outward axis)
        ([c(0, 0, 0), c(1, 0, 0), c(1, 0, 1), c(0, 0, 1)], (0.0, -1.0, 0.0)),  # front (-y)
        ([c(1, 1, 0), c(0, 1, 0), c(0, 1, 1), c(1, 1, 1)], (0.0, 1.0, 0.0)),   # back
        ([c(0, 1, 0), c(0, 0, 0), c(0, 0, 1), c(0, 1, 1)], (-1.0, 0.0, 0.0)),  # -x side
        ([c(1, 0, 0), c(1, 1, 0), c(1, 1, 1), c(1, 0, 1)], (1.0, 0.0, 0.0)),   # +x side
        ([c(0, 1, 0), c(1, 1, 0), c(1, 0, 0), c(0, 0, 0)], (0.0, 0.0, -1.0)),  # top (-z)
        ([c(0, 0, 1), c(1, 0, 1), c(1, 1, 1), c(0, 1, 1)], (0.0, 0.0, 1.0)),   # bottom
    ]
    positions, normals, uvs, indices = [], [], [], []
    faces = [([scaled(p) for p in corners], axis) for corners, axis in faces]
    for corners, axis in faces:
        n = _face_normal(corners, axis)
        base = len(positions)
        positions += corners
        normals += [n] * 4
        # Every face samples its part's texture at one point: the parts are
        # of one colour, and a small figure's far mip levels then keep it.
        uvs += [(0.5, 0.5)] * 4
        indices += _wound(corners, axis, base)
    return positions, normals, uvs, indices


def _sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def _cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def _dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def _face_normal(corners, axis):
    n = _cross(_sub(corners[1], corners[0]), _sub(corners[2], corners[0]))
    if _dot(n, axis) < 0:
        n = (-n[0], -n[1], -n[2])
    length = math.sqrt(_dot(n, n)) or 1.0
    return (n[0] / length, n[1] / length, n[2] / length)


def _wound(corners, axis, base):
    """Two triangles of the quad, wound as the world's other models are: the
    cross product of a triangle's first two edges points out."""
    n = _cross(_sub(corners[1], corners[0]), _sub(corners[2], corners[0]))
    if _dot(n, axis) > 0:
        return [base, base + 1, base + 2, base, base + 2, base + 3]
    return [base, base + 2, base + 1, base, base + 3, base + 2]


# What each box is made of: bare skin, the coat (and its sleeves, robe or
# skirt), the trousers, and the boots (with the leather of belts and pads,
# the hair and what the head wears).
SKIN, COAT, TROUSERS, BOOTS = "skin", "coat", "trousers", "boots"
CLOTHS = (SKIN, COAT, TROUSERS, BOOTS)


class Builder:
    """Boxes gathered bone by bone into one mesh, each of its cloth."""

    def __init__(self, cloth=SKIN):
        self.by_bone = {}
        self.cloth = cloth

    def add(self, bone, shape, cloth=None):
        self.by_bone.setdefault(bone, []).append((shape, cloth or self.cloth))

    def mesh(self, seams=None, cloths=None):
        """The mesh, its vertices grouped by bone in bone order; SEAMS
        (positions) become the seam vertices, the first vertex at each.
        CLOTHS maps each cloth to the texture point its boxes sample; by
        default every box samples the texture's middle."""
        positions, normals, uvs, indices, groups = [], [], [], [], []
        for bone in sorted(self.by_bone):
            first = len(positions)
            for (p, n, uv, ix), cloth in self.by_bone[bone]:
                base = len(positions)
                positions += p
                normals += n
                uvs += [cloths[cloth]] * len(uv) if cloths else uv
                indices += [base + i for i in ix]
            groups.append((len(positions) - first, [bone]))
        found = []
        for at, key in zip([scaled(p) for p in seams or []], NECK_KEYS):
            v = min(range(len(positions)), key=lambda v: sum((positions[v][c] - at[c]) ** 2 for c in range(3)))
            found.append((v, key))
        # Seam records go by ascending vertex.
        found.sort()
        return models.Mesh(positions, normals, [uvs], indices, groups=groups, seams=[v for v, _ in found],
                           seam_keys=[k for _, k in found] if seams else None, grouped=True)


# ---------------------------------------------------------------------------
# Looks.

class Look:
    """A build: half widths of the shoulders and waist, the torso's depth,
    arm and leg thickness, a skirt or robe over the legs (its hem's height,
    0 none), shoulder pads, and what the head wears."""

    def __init__(self, shoulder=15.0, waist=11.0, depth=16.0, arm=3.5, leg=5.5, robe=0.0, pads=0.0,
                 headgear="crop", belly=0.0):
        self.shoulder = shoulder
        self.waist = waist
        self.depth = depth
        self.arm = arm
        self.leg = leg
        self.robe = robe
        self.pads = pads
        self.headgear = headgear
        self.belly = belly


# Per profession (0 none, then the ten): a silhouette of its own.
PROFESSION_LOOKS = [
    Look(),
    Look(shoulder=18.0, waist=13.0, depth=18.0, arm=4.5, leg=6.5, pads=6.0, headgear="crest"),
    Look(shoulder=15.0, waist=10.0, depth=15.0, headgear="hood"),
    # The lamplighter: a long coat and a wide-brimmed hat.
    Look(shoulder=15.0, waist=12.0, depth=17.0, robe=-20.0, headgear="brim", belly=2.0),
    Look(shoulder=14.0, waist=10.0, depth=14.0, arm=3.0, robe=-8.0, headgear="tall"),
    Look(shoulder=14.0, waist=11.0, depth=15.0, robe=-12.0, headgear="horns"),
    Look(shoulder=16.0, waist=12.0, depth=16.0, pads=4.0, headgear="circlet"),
    # The second demo character's: lean, a topknot.
    Look(shoulder=13.5, waist=9.5, depth=14.0, arm=3.0, leg=5.0, headgear="topknot"),
    Look(shoulder=17.0, waist=15.0, depth=20.0, arm=4.5, leg=6.5, headgear="mohawk", belly=4.0),
    Look(shoulder=15.0, waist=11.0, depth=15.0, robe=-6.0, pads=3.0, headgear="cowl"),
    Look(shoulder=16.0, waist=11.0, depth=16.0, headgear="plume"),
]
# Armour worn over the body (the composite's chest item): a breastplate
# with pauldrons and a tasset skirt.
ARMOUR_LOOK = Look(shoulder=17.0, waist=13.0, depth=19.0, arm=4.0, leg=6.0, pads=7.0, robe=-40.0)


def look(profession, sex):
    base = PROFESSION_LOOKS[profession % len(PROFESSION_LOOKS)]
    if not sex:
        return base
    # Narrower shoulders, and long hair where the head wears no more.
    gear = {"crop": "long", "circlet": "long", "mohawk": "braid"}.get(base.headgear, base.headgear)
    return Look(shoulder=base.shoulder - 2.0, waist=base.waist - 1.0, depth=base.depth - 1.0, arm=base.arm - 0.5,
                leg=base.leg, robe=base.robe, pads=base.pads, headgear=gear, belly=0.0)


def _limb(b, bone, x, y, top, bottom, half, taper=0.0):
    b.add(bone, box(x - half, x + half, y - half, y + half, top, bottom, top=(taper, taper) if taper else None))


def body(lk, cloths=None):
    """The body part: torso, neck stub, arms with hands and legs; its seam
    is the neck's front top edge, which the head's bottom meets. The torso
    and arms wear the coat, the hips a belt, the legs the trousers."""
    b = Builder(COAT)
    d = lk.depth / 2
    # Torso: from the hips, tapering from the chest down to the waist.
    b.add(SPINE, box(-lk.shoulder, lk.shoulder, -d - lk.belly, d, NECK_Z + 2, -84.0))
    b.add(SPINE, box(-lk.waist, lk.waist, -d + 1 - lk.belly, d - 1, -84.0, WAIST_Z + 2))
    b.add(ROOT, box(-lk.waist - 1, lk.waist + 1, -d + 1, d - 1, WAIST_Z, HIP_Z + 6), BOOTS)
    # Neck: its top face's front edge is the seam.
    b.add(SPINE, box(-4.0, 4.0, -4.0, 4.0, NECK_Z - 1, NECK_Z + 3), SKIN)
    sx = lk.shoulder + 3.0
    for side, arm, fore in ((1, R_ARM, R_FORE), (-1, L_ARM, L_FORE)):
        x = side * sx
        _limb(b, arm, x, 0.0, SHOULDER_Z - 3, ELBOW_Z, lk.arm)
        _limb(b, fore, x + side, 0.0, ELBOW_Z, ELBOW_Z + 20, lk.arm - 0.5)
        # The hand.
        b.add(fore, box(x + side - 2.5, x + side + 2.5, -3.5, 2.5, ELBOW_Z + 20, ELBOW_Z + 28), SKIN)
        if lk.pads:
            p = lk.pads
            b.add(arm, box(x - p * 0.8, x + p * 0.8, -p, p, SHOULDER_Z - 5, SHOULDER_Z + 4, top=(1.5, 1.5)), BOOTS)
    for side, thigh, shin in ((1, R_THIGH, R_SHIN), (-1, L_THIGH, L_SHIN)):
        x = side * HIP_X
        b.add(thigh, box(x - lk.leg, x + lk.leg, -lk.leg, lk.leg, HIP_Z, KNEE_Z), TROUSERS)
        b.add(shin, box(x - lk.leg + 1, x + lk.leg - 1, -lk.leg + 1, lk.leg - 1, KNEE_Z, -6.0), TROUSERS)
    if lk.robe:
        # A coat's or robe's skirt, flaring to its hem, on the root (it
        # hangs over the legs' tops).
        hem = -lk.robe  # how far below the hips, positive
        flare = 4.0 + hem / 8
        b.add(ROOT, box(-lk.waist - 2 - flare, lk.waist + 2 + flare, -d - flare, d + flare, HIP_Z + 2,
                        min(-8.0, HIP_Z + hem), top=(flare, flare)))
    return b.mesh(seams=[(-4.0, -4.0, NECK_Z - 1), (4.0, -4.0, NECK_Z - 1)], cloths=cloths)


def head(cloths=None):
    """The head: a block with a nose and a jaw; its bottom front edge is the
    seam at the neck."""
    b = Builder(SKIN)
    b.add(HEAD, box(-8.0, 8.0, -9.0, 9.0, HEAD_TOP_Z, NECK_Z - 8))
    b.add(HEAD, box(-6.0, 6.0, -8.0, 6.0, NECK_Z - 8, NECK_Z - 4))
    b.add(HEAD, box(-4.0, 4.0, -4.0, 4.0, NECK_Z - 5, NECK_Z - 1))
    # Nose and brow: the face shows which way the character looks.
    b.add(HEAD, box(-1.5, 1.5, -12.0, -9.0, -118.0, -112.0))
    b.add(HEAD, box(-7.0, 7.0, -10.5, -9.0, -121.0, -119.0))
    return b.mesh(seams=[(-4.0, -4.0, NECK_Z - 1), (4.0, -4.0, NECK_Z - 1)], cloths=cloths)


def headgear(kind, cloths=None):
    """The hair or what the head wears, on the head bone."""
    b = Builder(BOOTS)
    top = HEAD_TOP_Z

    def cap(lift=2.0, spread=1.5):
        b.add(HEAD, box(-8.0 - spread, 8.0 + spread, -9.0 - spread, 9.0 + spread, top - lift, top + 7))
        b.add(HEAD, box(-8.0 - spread, 8.0 + spread, 4.0, 9.0 + spread, top + 7, NECK_Z - 4))

    if kind in ("crop", "topknot", "long", "braid", "mohawk", "plume"):
        cap()
    if kind == "topknot":
        b.add(HEAD, box(-3.0, 3.0, 0.0, 6.0, top - 10, top - 2))
    elif kind == "long":
        b.add(HEAD, box(-9.0, 9.0, 6.0, 11.0, NECK_Z - 4, -88.0, top=(-1.0, 0.0)))
    elif kind == "braid":
        b.add(HEAD, box(-2.5, 2.5, 9.0, 13.0, NECK_Z - 6, -80.0))
    elif kind == "mohawk":
        b.add(HEAD, box(-1.5, 1.5, -8.0, 10.0, top - 9, top - 1, top=(0.0, 3.0)))
    elif kind == "plume":
        b.add(HEAD, box(-1.0, 1.0, -2.0, 16.0, top - 12, top - 2, top=(0.0, -4.0)))
    elif kind == "brim":
        b.add(HEAD, box(-21.0, 21.0, -21.0, 21.0, top + 4, top + 6))
        b.add(HEAD, box(-9.5, 9.5, -9.5, 9.5, top - 10, top + 4, top=(1.5, 1.5)))
    elif kind == "tall":
        b.add(HEAD, box(-14.0, 14.0, -14.0, 14.0, top + 3, top + 5))
        b.add(HEAD, box(-9.0, 9.0, -9.0, 9.0, top - 12, top + 3, top=(3.5, 3.5)))
        b.add(HEAD, box(-5.5, 5.5, -5.5, 5.5, top - 20, top - 12, top=(4.0, 4.0)))
    elif kind == "hood":
        b.add(HEAD, box(-10.5, 10.5, -8.0, 11.5, top - 4, NECK_Z - 2))
        b.add(HEAD, box(-6.0, 6.0, 6.0, 14.0, top - 6, top + 6, top=(4.0, 2.0)))
    elif kind == "cowl":
        b.add(HEAD, box(-10.5, 10.5, -8.0, 11.5, top - 3, NECK_Z - 2))
        b.add(HEAD, box(-16.0, 16.0, -9.0, 12.0, NECK_Z - 3, NECK_Z + 6, top=(5.0, 2.0)))
    elif kind == "crest":
        b.add(HEAD, box(-10.0, 10.0, -10.0, 10.0, top - 2, -110.0))
        b.add(HEAD, box(-1.5, 1.5, -12.0, 14.0, top - 12, top - 2, top=(0.0, 4.0)))
    elif kind == "horns":
        cap(lift=1.0, spread=1.0)
        for side in (1, -1):
            b.add(HEAD, box(side * 9.0 - 2.5, side * 9.0 + 2.5, -3.0, 2.0, top - 4, top + 4))
            b.add(HEAD, box(side * 13.0 - 2.0, side * 13.0 + 2.0, -2.0, 1.0, top - 12, top - 2, top=(0.8, 0.5)))
    elif kind == "circlet":
        cap(lift=1.0, spread=0.8)
        b.add(HEAD, box(-9.5, 9.5, -10.0, 10.0, top + 5, top + 8))
    return b.mesh(cloths=cloths)


def feet(cloths=None):
    """Shoes on the shins, their toes ahead."""
    b = Builder(BOOTS)
    for side, shin in ((1, R_SHIN), (-1, L_SHIN)):
        x = side * HIP_X
        b.add(shin, box(x - 5.0, x + 5.0, -15.0, 6.0, -8.0, 0.0, top=(0.5, 1.0)))
    return b.mesh(cloths=cloths)


# The cape: locked along its top row across the shoulders on the spine,
# hanging down the back.
CAPE_SHOULDER_Z = -100.0
CAPE_BACK_Y = 10.0
CAPE_WIDTH = 30.0
CAPE_LENGTH = 66.0


def cape():
    dx, dz = CAPE_WIDTH / 3, CAPE_LENGTH / 4
    weights = {4 * 4 + i: 128 for i in range(4)}
    cloth = models.hanging_cloth(4, 5, lambda i, j: scaled((-CAPE_WIDTH / 2 + i * dx, CAPE_BACK_Y + j * 1.5,
                                                            CAPE_SHOULDER_Z + j * dz)), weights=weights, bone=SPINE)
    b = Builder()
    b.add(SPINE, box(-12.0, 12.0, 7.0, CAPE_BACK_Y + 1, CAPE_SHOULDER_Z - 1, CAPE_SHOULDER_Z + 3))
    return b.mesh(), cloth


def parts(lk, hair_kind=None):
    """The part geometries by file name for a look: the skin texture names
    are the composite's, which paints the blit texture the stages sample."""
    anchor, cloth = cape()
    return {
        "char-body.mdl": models.Geometry([body(lk)], textures=["char-skin.dds"]),
        "char-head.mdl": models.Geometry([head()], textures=["char-skin.dds"]),
        "char-hair.mdl": models.Geometry([headgear(hair_kind or lk.headgear)], textures=["char-skin.dds"]),
        "char-boots.mdl": models.Geometry([feet()], textures=["char-iron.dds"]),
        "char-cape.mdl": models.Geometry([anchor], textures=["char-cape.dds"], cloths=[cloth]),
    }


def whole(lk, cloths=None):
    """One geometry of a whole character (body, head, headgear, feet), for
    a model that is not composed; CLOTHS as Builder.mesh takes them."""
    meshes = []
    for m in (body(lk, cloths), head(cloths), headgear(lk.headgear, cloths), feet(cloths)):
        meshes.append(models.Mesh(m.positions, m.normals, m.uv_sets, m.indices, groups=m.groups, grouped=True))
    return meshes


# ---------------------------------------------------------------------------
# Motions: rotations (about x, y, z, radians) of bones at fractions of a
# sequence, and the root's lift. A swing forward about x is positive: it
# carries a hanging limb's lower end ahead (-y).

def _pose(**bones):
    return bones


NAMES = {"root": ROOT, "spine": SPINE, "head": HEAD, "rarm": R_ARM, "rfore": R_FORE, "larm": L_ARM,
         "lfore": L_FORE, "rthigh": R_THIGH, "rshin": R_SHIN, "lthigh": L_THIGH, "lshin": L_SHIN}


def _stride(swing, knee, arms, lean=0.0, bob=0.0, fore=0.3, back=False):
    """Keys of a stride: the weapon side's leg forward at 0, back at a half."""
    s = -1.0 if back else 1.0
    keys = []
    for f, phase in ((0.0, 1), (0.25, 0), (0.5, -1), (0.75, 0), (1.0, 1)):
        keys.append((f, {
            "rthigh": (s * swing * phase, 0, 0), "lthigh": (-s * swing * phase, 0, 0),
            "rshin": (-knee * max(0.0, -phase * s) - 0.1, 0, 0), "lshin": (-knee * max(0.0, phase * s) - 0.1, 0, 0),
            "rarm": (-s * arms * phase, 0, 0), "larm": (s * arms * phase, 0, 0),
            "rfore": (fore, 0, 0), "lfore": (fore, 0, 0), "spine": (lean, 0, 0),
            "lift": bob * (1 - abs(phase)),
        }))
    return keys


def _side(sign):
    keys = []
    for f, phase in ((0.0, 0), (0.25, 1), (0.5, 0), (0.75, -1), (1.0, 0)):
        keys.append((f, {"rthigh": (0, sign * 0.3 * max(phase, 0), 0), "lthigh": (0, -sign * 0.3 * max(-phase, 0), 0),
                         "rshin": (-0.2 * abs(phase), 0, 0), "lshin": (-0.2 * abs(phase), 0, 0),
                         "rarm": (0, 0.15, 0), "larm": (0, -0.15, 0), "lift": 2.0 * abs(phase)}))
    return keys


REST = {"rarm": (0, 0.08, 0), "larm": (0, -0.08, 0), "rfore": (0.15, 0, 0), "lfore": (0.15, 0, 0)}
GUARD = {"rarm": (0.5, 0.1, 0), "rfore": (0.9, 0, 0), "larm": (0.4, -0.15, 0), "lfore": (1.0, 0, 0),
         "rthigh": (0.25, 0, 0), "lthigh": (-0.1, 0, 0), "rshin": (-0.35, 0, 0), "lshin": (-0.2, 0, 0),
         "spine": (0.12, 0, 0), "lift": -3.0}


def _with(base, **more):
    out = dict(base)
    out.update(more)
    return out


MOTIONS = {
    "stand": [(0.0, REST), (0.5, _with(REST, spine=(0.03, 0, 0), head=(-0.04, 0, 0))), (1.0, REST)],
    "combat idle": [(0.0, GUARD), (0.5, _with(GUARD, spine=(0.16, 0, 0.05), lift=-4.0)), (1.0, GUARD)],
    "fidget": [(0.0, REST), (0.3, _with(REST, head=(0, 0, 0.6))), (0.6, _with(REST, head=(0, 0, -0.6))),
               (1.0, REST)],
    "walk": _stride(0.45, 0.6, 0.35, bob=2.0),
    "walk backward": _stride(0.35, 0.5, 0.25, bob=1.5, back=True),
    "run forward": _stride(0.8, 1.2, 0.7, lean=0.25, bob=4.0, fore=1.2),
    "combat run forward": _stride(0.8, 1.2, 0.5, lean=0.3, bob=4.0, fore=1.3),
    "sideways left": _side(-1),
    "sideways right": _side(1),
    "turn left": [(0.0, REST), (0.5, _with(REST, spine=(0, 0, 0.3), head=(0, 0, 0.3), rthigh=(0.2, 0, 0),
                                           rshin=(-0.4, 0, 0))), (1.0, REST)],
    "turn right": [(0.0, REST), (0.5, _with(REST, spine=(0, 0, -0.3), head=(0, 0, -0.3), lthigh=(0.2, 0, 0),
                                            lshin=(-0.4, 0, 0))), (1.0, REST)],
    # Falls backward and lies still: the last key holds.
    "death": [(0.0, REST), (0.25, _with(REST, spine=(-0.4, 0, 0), rarm=(-1.2, 0.5, 0), larm=(-1.2, -0.5, 0),
                                         rthigh=(0.4, 0, 0), rshin=(-0.8, 0, 0))),
              (0.6, _with(REST, root=(-1.45, 0, 0), spine=(-0.1, 0, 0), rarm=(-2.6, 0.3, 0), larm=(-2.4, -0.4, 0),
                          rthigh=(0.5, 0, 0), rshin=(-0.9, 0, 0), head=(-0.3, 0, 0.4), lift=-4.0)),
              (1.0, _with(REST, root=(-1.55, 0, 0), rarm=(-2.8, 0.4, 0), larm=(-2.6, -0.5, 0),
                          rthigh=(0.3, 0, 0), rshin=(-0.5, 0, 0), head=(0, 0, 0.6), lift=-5.0))],
    "hit reaction": [(0.0, REST), (0.2, _with(REST, spine=(-0.35, 0, 0.15), head=(-0.4, 0, 0), rarm=(-0.4, 0.6, 0),
                                              larm=(-0.4, -0.6, 0), lift=-2.0)), (1.0, REST)],
    "short cast": [(0.0, REST), (0.5, _with(REST, rarm=(1.5, 0.2, 0), rfore=(0.2, 0, 0), larm=(1.2, -0.2, 0),
                                            lfore=(0.3, 0, 0), spine=(0.1, 0, 0))), (1.0, REST)],
    "cast wind-up": [(0.0, REST), (0.5, _with(REST, rarm=(2.6, 0.3, 0), larm=(2.6, -0.3, 0), rfore=(0.3, 0, 0),
                                              lfore=(0.3, 0, 0), head=(-0.3, 0, 0))),
                     (1.0, _with(REST, rarm=(2.8, 0.3, 0), larm=(2.8, -0.3, 0), head=(-0.35, 0, 0)))],
}
# An overhead blow: wound up behind the head, struck down ahead at its hit.
WOUND = _with(GUARD, rarm=(2.9, 0.25, 0), rfore=(0.9, 0, 0), spine=(-0.15, 0, -0.35), larm=(0.6, -0.2, 0))
STRUCK = _with(GUARD, rarm=(0.9, 0.05, 0), rfore=(0.2, 0, 0), spine=(0.4, 0, 0.3), rthigh=(0.5, 0, 0),
               rshin=(-0.5, 0, 0), lift=-6.0)
MOTIONS["attack"] = [(0.0, GUARD), (0.3, WOUND), (0.5, STRUCK), (0.7, STRUCK), (1.0, GUARD)]
MOTIONS["attack with next-attack mark"] = [(0.0, GUARD), (0.15, WOUND), (0.3, STRUCK), (0.45, _with(
    GUARD, rarm=(1.4, -0.6, 0.6), rfore=(0.8, 0, 0), spine=(0.1, 0, 0.5))), (0.7, _with(
        STRUCK, rarm=(1.3, 0.8, -0.6), spine=(0.3, 0, -0.4))), (1.0, GUARD)]
# A thrust straight ahead.
MOTIONS["attack with value"] = [(0.0, GUARD), (0.3, _with(GUARD, rarm=(0.5, 0.2, 0), rfore=(1.7, 0, 0),
                                                           spine=(-0.05, 0, -0.3))),
                                (0.5, _with(STRUCK, rarm=(1.45, 0, 0), rfore=(0.0, 0, 0), spine=(0.3, 0, 0.25))),
                                (1.0, GUARD)]

def motion_tracks(name, length, look_=None):
    """The skeleton's tracks keyed for motion NAME over 0 to LENGTH (1e-5
    s): rotation keys on every bone a key names, the root's lift as its
    translation; each bone's keys at the motion's key times."""
    keys = MOTIONS[name]
    tracks = [models.Track(pivot=p, flags=_climb(k)) for k, p in enumerate(pivots(look_))]
    moved = sorted({NAMES[b] for _, pose in keys for b in pose if b != "lift"})
    for bone in moved:
        name_of = [n for n, v in NAMES.items() if v == bone][0]
        rots = []
        for f, pose in keys:
            r = pose.get(name_of, (0.0, 0.0, 0.0))
            # The layout's half turn about z turns a turn about x or y round.
            rots.append((int(round(f * length)), (models.angle_code(-r[0]), models.angle_code(-r[1]),
                                                  models.angle_code(r[2]))))
        tracks[bone].rotations = rots
    if any("lift" in pose for _, pose in keys):
        # Up is -z: a lift of h raises by h, a negative one crouches.
        tracks[ROOT].translations = [(int(round(f * length)), (0.0, 0.0, -pose.get("lift", 0.0) * SCALE))
                                     for f, pose in keys]
    return tracks
