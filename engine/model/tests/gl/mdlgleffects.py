#!/usr/bin/env python3
"""The effect props' picture test: writes the world's smoking post (its
post, banner and smoke cloud as the world writer makes them, each drawn
with a flat texture of its own) and the lantern post's banner on its
swaying bone, and the pictures the client should draw of them, frame after
frame on a fixed clock, rasterised here with numpy.

A banner is stepped with the effects' reference model (grfxref.py) from
the cloth step's force and weight, its constraints built here from the
banner's triangles, the lantern's bone posed by the animation model
(mdlanimref.py); the smoke is the reference cloud driven by the emitter's
parameters and the effects' generator, seeded as the test seeds it. Of
what the client computes only the expansion's numbering of the banner's
vertices is read.

Usage: mdlgleffects.py SOURCE_DIR OUT W H FOV DEPTH EYE(3) TARGET(3) LANTERN_EYE(3) LANTERN_TARGET(3)
       SPARK_EYE(3) SPARK_TARGET(3) UP(3) AT(3) WIND(3) SEED TICKS FRAME...
(the wind blows on the smoking post only; the lantern and the spark have
cameras of their own)
Writes OUT/smoke.bin (the packed model), OUT/lantern.bin (the lantern
post's banner on its swaying bone), their textures, OUT/archive.txt (the
archive id of each: "ID FILE" a line) and, once the test has put the
expanded models at OUT/smoke-full.bin and OUT/lantern-full.bin (only the
order of the banner's vertices is taken from them: the relaxation goes
through them in that order), for each FRAME (the number of
updates of TICKS ticks before the capture), OUT/expected-FRAME.txt: one
line a pixel, row by row, "ARGB EDGE" in hex (EDGE 1 within one pixel of
a triangle's edge), and OUT/lantern-FRAME.txt likewise. OUT/unswayed/
holds the same pictures with the banner never stepped, OUT/smokeless/ the
smoking post's with no smoke.

OUT/spark.bin is the smoking post's stone with its spark (lightning) and
its vane's streak as the world writes them; OUT/spark-FRAME.txt its
pictures: the vane's tips posed by the animation model, the spark by the
reference lightning and the streak by the reference streak emitter, driven
as the model drives them (their points set to the attach points' places,
then updated, every update), the spark's bolts drawn from the generator
seeded as the test seeds it; OUT/sparkless/ holds those pictures without
the spark, OUT/trailless/ those without the streak.
"""

import os
import struct
import sys

import numpy as np

SOURCE = sys.argv[1]
sys.path.insert(0, os.path.join(SOURCE, "tools"))
sys.path.insert(0, os.path.join(SOURCE, "engine/gr/tests"))
sys.path.insert(0, os.path.join(SOURCE, "engine/model/tests"))

import grfxref  # noqa: E402
from worldlib import amet, ddswriter, models, modelworld  # noqa: E402

OUT = sys.argv[2]
W, H = int(sys.argv[3]), int(sys.argv[4])
FOV, DEPTH = float(sys.argv[5]), float(sys.argv[6])
EYE, TARGET, LANTERN_EYE, LANTERN_TARGET, SPARK_EYE, SPARK_TARGET, UP, AT = (
    np.array([float(v) for v in sys.argv[7 + 3 * k:10 + 3 * k]]) for k in range(8))
CAMERA, LANTERN_CAMERA, SPARK_CAMERA = (EYE, TARGET), (LANTERN_EYE, LANTERN_TARGET), (SPARK_EYE, SPARK_TARGET)
WIND = np.array([float(v) for v in sys.argv[31:34]], dtype=np.float32)
SEED, TICKS = int(sys.argv[34]), int(sys.argv[35])
FRAMES = [int(f) for f in sys.argv[36:]]
CLEAR = 0xFF102030
TEXTURES = [("fx-post.dds", 0xFF3CA0DC), ("fx-banner.dds", 0xFFC87828), ("fx-smoke.dds", 0xFFE8E0D0),
            ("fx-spark.dds", 0xFFF0E050), ("fx-trail.dds", 0xFF50D070)]
# The archive ids the test stores the models and their textures at.
MODEL_ID, TEXTURE_IDS = modelworld.SMOKE_PROP, [20001, 20002, 20003, 20004, 20005]
LANTERN_ID = modelworld.PROP
SPARK_ID = 20010
# The effects take ticks as seconds by a product of single floats.
TICK_SECONDS = np.float32(0.00001)


def seconds(ticks):
    return np.float32(ticks) * TICK_SECONDS


def colour_of(k):
    return TEXTURES[k][1]


def geometry():
    """The world's smoking post; the post, the banner and the smoke each
    draw their own flat texture, unlit."""
    g = modelworld.smoke_prop_geometry()
    for mesh in g.meshes:
        mesh.material = 0
    for cloth in g.cloths:
        cloth.material = 1
    for cloud in g.clouds:
        cloud.material = 2
    layered = [models.Layered([(amet.FILE_OP_LOAD, 0, k, 0)]) for k in range(len(TEXTURES))]
    return models.Geometry(g.meshes, textures=[models.archive_path(i) for i in TEXTURE_IDS], cloths=g.cloths,
                           clouds=g.clouds, layered=layered)


def lantern():
    """The lantern post's banner alone on the lantern's bones, idle
    sequence and events (the banner hangs on bone 0, which sways): no
    meshes, sounds or animation files."""
    g = modelworld.prop_geometry()
    for cloth in g.cloths:
        cloth.material = 0
    geom = models.Geometry([], textures=[models.archive_path(TEXTURE_IDS[1])], cloths=g.cloths,
                           layered=[models.Layered([(amet.FILE_OP_LOAD, 0, 0, 0)])])
    world = modelworld.prop_skeleton()
    skel = models.Skeleton(world.tracks, [world.sequences[0]], events=world.events, attach=world.attach,
                           cylinders=world.cylinders)
    return geom, skel


def spark():
    """The smoking post's stone (its post and arm), its spark and its vane's
    streak as the world writes them, on the world's skeleton; the stone,
    the spark and the streak each draw a flat texture of their own, unlit.
    No banner and no smoke: the generator feeds the spark alone."""
    g = modelworld.smoke_prop_geometry()
    for mesh in g.meshes:
        mesh.material = 0
    for lightning in g.lightnings:
        lightning.material = 1
    for st in g.streaks:
        st.material = 2
    layered = [models.Layered([(amet.FILE_OP_LOAD, 0, k, 0)]) for k in range(3)]
    textures = [models.archive_path(TEXTURE_IDS[k]) for k in (0, 3, 4)]
    return models.Geometry(g.meshes, textures=textures, lightnings=g.lightnings, streaks=g.streaks, layered=layered)


def write_files():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "smoke.bin"), "wb") as f:
        f.write(models.packed_model(geometry(), modelworld.smoke_prop_skeleton()))
    with open(os.path.join(OUT, "lantern.bin"), "wb") as f:
        f.write(models.packed_model(*lantern()))
    with open(os.path.join(OUT, "spark.bin"), "wb") as f:
        f.write(models.packed_model(spark(), modelworld.smoke_prop_skeleton()))
    with open(os.path.join(OUT, "archive.txt"), "w") as f:
        f.write("%d smoke.bin\n%d lantern.bin\n%d spark.bin\n" % (MODEL_ID, LANTERN_ID, SPARK_ID))
        for i, (name, _) in zip(TEXTURE_IDS, TEXTURES):
            f.write("%d %s\n" % (i, name))
    for name, argb in TEXTURES:
        colour = (argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF)
        pixels = [[colour + (255,)] * 8 for _ in range(8)]
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(ddswriter.xrgb_texture([ddswriter.chain(pixels)], False))


# ---------------------------------------------------------------------------
# The effects' generator: the runtime's generator (multiplier 48271 with
# Schrage's decomposition in wrapping 32-bit arithmetic, a negative result
# given 2^31, not 2^31 - 1), 15 bits a number.

class Generator:
    def __init__(self, seed):
        self.state = seed or 123459876

    def next(self):
        s = self.state
        d = (48271 * s - (s // 44488) * 2147483647) & 0xFFFFFFFF
        if d & 0x80000000:
            d = (d + 0x80000000) & 0xFFFFFFFF
        self.state = d or 123459876
        return self.state & 0x7FFF

    def signed(self):
        return grfxref.f32(self.next()) * grfxref.f32(2.0 / 32767) - grfxref.f32(1)


# ---------------------------------------------------------------------------
# The banner: constraints from its triangles, then one reference step per
# update.

def constraints(cloth):
    """Each triangle's edges in order, then, the bend flag set, the pair
    of vertices opposite each shared edge; edges between two locked
    vertices left out; rest lengths from the positions. The list is then
    ordered by vertex numbers, as the cloth keeps it."""
    tris = [cloth.indices[k:k + 3] for k in range(0, len(cloth.indices), 3)]
    edges = []

    def add(a, b):
        pair = (min(a, b), max(a, b))
        if pair not in edges:
            edges.append(pair)

    for t in tris:
        a, b, c = t
        for p, q in ((a, b), (b, c), (c, a)):
            add(p, q)
        if not cloth.bend:
            continue
        for p, q in ((a, b), (b, c), (c, a)):
            for u in tris:
                if u is t or p not in u or q not in u:
                    continue
                mine = [v for v in t if v not in (p, q)][0]
                theirs = [v for v in u if v not in (p, q)][0]
                if mine != theirs:
                    add(mine, theirs)
                break
    points = np.array([v[:3] for v in cloth.vertices], dtype=np.float32)
    out = []
    for a, b in sorted(edges):
        if a < cloth.lock_count and b < cloth.lock_count:
            continue
        out.append([a, b, float(np.float32(np.linalg.norm(points[a] - points[b])))])
    return out


def numbered(cloth, full):
    """The banner as the expansion numbers it: its locked vertices keep
    their numbers, the others go as the expanded file stores them. Every
    free vertex's record (position and texture pair) is found once in the
    expanded file, so its place there gives its number; the triangles keep
    their order."""
    places = []
    for k, (x, y, z, uvs) in enumerate(cloth.vertices):
        if k < cloth.lock_count:
            places.append((-1, k))
            continue
        record = struct.pack("<3f", x, y, z) + b"".join(struct.pack("<2f", u, v) for u, v in uvs)
        at = full.find(record)
        assert at >= 0 and full.find(record, at + 1) < 0, "vertex %d not found once" % k
        places.append((at, k))
    order = [k for _, k in sorted(places)]
    assert order[:cloth.lock_count] == list(range(cloth.lock_count))
    new = {old: n for n, old in enumerate(order)}
    return models.Cloth([cloth.vertices[k] for k in order], [new[i] for i in cloth.indices], cloth.lock_count,
                        bend=cloth.bend, rigidness=cloth.rigidness, weight=cloth.weight, material=cloth.material)


class Banner:
    def __init__(self, cloth, anchor=None, wind=WIND):
        self.cloth = cloth
        # The transform of the banner's group (bone 0) after the given
        # ticks; the model's placement while its bone stands still.
        self.anchor_at = anchor or (lambda _ticks: self.anchor)
        self.ticks = 0
        self.rest = np.array([v[:3] for v in cloth.vertices], dtype=np.float32)
        self.P = self.rest.copy()
        self.Q = self.rest.copy()
        self.rest_lengths = constraints(cloth)
        self.reset = True
        self.timer = np.float32(0)
        self.transform = np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]], dtype=np.float32)
        self.scale = 1.0
        # Every vertex of the world's banner is in group 0, moved by bone
        # 0: the model's placement (its bone stands still).
        self.anchor = np.array([[1, 0, 0, AT[0]], [0, 1, 0, AT[1]], [0, 0, 1, AT[2]]], dtype=np.float32)
        # The step's force: the wind over the cloth's weight, gravity by it.
        weight = np.float32(cloth.weight)
        force = wind / weight
        force[2] += np.float32(980) * weight
        self.force = [float(c) for c in force]

    def update(self, seconds, ticks=0):
        self.ticks += ticks
        seconds = np.float32(seconds)
        if seconds < 1e-8 and not self.reset:
            return
        self.timer -= seconds
        if self.timer > 0:
            return
        self.timer += np.float32(1.0 / 30)
        if self.timer < 0:
            self.timer = np.float32(0)
        self.anchor = self.anchor_at(self.ticks)
        flat = list(self.anchor.ravel()) + [0]
        x, y, z, radius = 0.0, 0.0, 0.0, 5.0
        case = {'P': self.P.ravel().tolist(), 'Q': self.Q.ravel().tolist(), 'locked': self.cloth.lock_count,
                'groups': [0] * self.cloth.lock_count, 'transforms': [flat], 'worlds': [flat],
                'constraints': self.rest_lengths, 'transform': list(self.transform.ravel()), 'scale': self.scale,
                'reset': self.reset, 'accel': self.force, 'mass': float(np.float32(self.cloth.weight)),
                'lockedRest': self.rest[:self.cloth.lock_count].ravel().tolist(),
                'iterations': self.cloth.rigidness,
                # The world's cloth record: a sphere on bone 0 at the origin.
                'colliders': [(2, 0, x, y, z, 0.0, 0.0, 1.0, radius)],
                'indices': list(self.cloth.indices), 'doubleSided': False, 'flags': 0}
        _, _, self.P, self.Q, _ = grfxref.cloth_step(case)
        if self.reset:
            # The reset scales the rest lengths by the anchor's scale (1).
            self.reset = False
        self.transform = self.anchor.copy()

    def triangles(self):
        """World positions as drawn: the locked ones from their rest under
        the anchor, the free ones between the last two steps."""
        t = np.float32(1) - self.timer / np.float32(1.0 / 30)
        free = self.Q + t * (self.P - self.Q)
        out = free.astype(float)
        A = self.anchor.astype(float)
        # Never stepped, the banner hangs at its rest under the anchor.
        held = len(out) if self.reset else self.cloth.lock_count
        out[:held] = self.rest[:held] @ A[:, :3].T + A[:, 3]
        return out - AT, np.array(self.cloth.indices).reshape(-1, 3)


# ---------------------------------------------------------------------------
# The smoke: the reference cloud with the file's parameters, its emitter on
# its attach point (model space: the cloud hangs on the model's root).

class Smoke:
    def __init__(self, cloud, attach, rand):
        across, down, first, count, rate = cloud.flipbook or (0, 0, 0, 0, 0.0)
        spec = {'cloud': {'size': cloud.size, 'force': list(cloud.force), 'acceleration': [0.0, 0.0, 0.0],
                          'drag': cloud.drag, 'lifetime': list(cloud.lifetime), 'flags': cloud.flags}}
        self.cloud = grfxref.Cloud(spec, rand)
        if across:
            self.cloud.call({'call': 'animation', 'columns': across, 'rows': down, 'first': first, 'cells': count,
                             'rate': rate})
        self.points = []
        for e in sorted(cloud.emitters, key=lambda e: e.attach):
            self.cloud.call({'call': 'addEmitter', 'shape': e.shape, 'period': e.period, 'offset': list(e.offset),
                             'direction': list(e.direction), 'inherit': [0.0, 0.0], 'speed': list(e.speed),
                             'scatter': list(e.scatter), 'mass': list(e.mass)})
            self.points.append(attach[e.attach])
        self.ticks = 0

    def update(self, ticks):
        for k, o in enumerate(self.points):
            m = [1, 0, 0, o[0], 0, 1, 0, o[1], 0, 0, 1, o[2]]
            self.cloud.call({'call': 'transform', 'emitter': k, 'matrix': m})
        # The model hands its clouds the time in batches of 500 ticks or more.
        self.ticks += ticks
        if self.ticks < 500:
            return
        self.cloud.update(seconds(self.ticks), [1] * len(self.points))
        self.ticks = 0

    def quads(self, view):
        g0 = np.array([[1, 0, 0, AT[0]], [0, 1, 0, AT[1]], [0, 0, 1, AT[2]], [0, 0, 0, 1]], dtype=float)
        out = self.cloud.draw(g0, view, 0)
        points = np.array([struct.unpack('<3f', v[:12]) for v in out.vertices], dtype=float).reshape(-1, 3) - AT
        return points, np.array(out.indices, dtype=int).reshape(-1, 3)


# ---------------------------------------------------------------------------
# The spark and the vane's streak: the reference lightning and streak
# emitters driven as the model drives them.

def posed(skel, ticks):
    """Bone transforms and attach points' world places of the skeleton's
    first sequence after the ticks, by the animation model (mdlanimref.py);
    within 10000 ticks of either end of the loop the pose is blended with
    the other end's, at 0.5 at the seam and fading out over the 10000
    ticks."""
    import mdlanimref
    world = np.eye(4)
    world[:3, 3] = AT
    start, end = skel.sequences[0][1], skel.sequences[0][2]
    t = start + ticks % (end - start)
    other, w = t, 0.0
    if t - start < 10000:
        other, w = end, 0.5 - (t - start) / 20000
    elif end - t < 10000:
        other, w = start, 0.5 - (end - t) / 20000
    return mdlanimref.pose(skel, t, other, w, world)


class Spark:
    """A lightning record: its starts and ends added at stand-in places
    when the model is made (each start draws its timer), then, every
    update, moved to their attach points' places and the lightning
    updated with every start and end switched on. It is drawn in world
    space (the root's identity)."""

    def __init__(self, record, rand):
        assert record.flags == 0, "the world's spark has no flags"
        params = {'segments': record.segments, 'jitterRate': record.jitter_rate, 'lifetime': list(record.lifetime),
                  'jitterAmplitude': record.amplitude, 'scrollRate': record.scroll,
                  'textureLength': record.length, 'halfWidth': record.half_width, 'flags': 0}
        self.record = record
        self.effect = grfxref.Lightning({'params': params}, rand)
        for _attach, shape, period, span, mask in record.starts:
            self.effect.call({'call': 'addSource', 'pos': [-100.0, 0.0, 0.0], 'shape': shape, 'period': period,
                              'range': list(span), 'mask': mask})
        for _attach, shape, span in record.ends:
            self.effect.call({'call': 'addTarget', 'pos': [100.0, 0.0, 0.0], 'shape': shape, 'range': list(span)})

    def update(self, places, ticks):
        for k, (attach, shape, period, span, mask) in enumerate(self.record.starts):
            self.effect.call({'call': 'setSource', 'index': k, 'pos': list(places[attach]), 'shape': shape,
                              'period': period, 'range': list(span), 'mask': mask})
        for k, (attach, shape, span) in enumerate(self.record.ends):
            self.effect.call({'call': 'setTarget', 'index': k, 'pos': list(places[attach]), 'shape': shape,
                              'range': list(span)})
        self.effect.update(seconds(ticks), (1 << len(self.record.starts)) - 1, (1 << len(self.record.ends)) - 1)

    def bolts(self):
        return len(self.effect.bolts)

    def triangles(self, view):
        return drawn(self.effect.draw(np.eye(4), view, 0))


class Trail:
    """A streak on the model's root: an emitter a segment (in the order of
    their first attach points), each updated with its two attach points'
    places (the root's space is the world's) and no velocities."""

    def __init__(self, record):
        assert record.bone == -1, "the world's streak hangs on the root"
        self.segments = sorted(record.segments, key=lambda s: s[0])
        self.emitters = [grfxref.StreakEmitter({'life': record.lifetime, 'period': record.period,
                                                'scale': record.texture_scale, 'flags': record.mode & 7})
                         for _ in self.segments]

    def update(self, places, ticks):
        still = grfxref.v3([0, 0, 0])
        for e, (a, b) in zip(self.emitters, self.segments):
            e.update(seconds(ticks), grfxref.v3(places[a]), still, grfxref.v3(places[b]), still)

    def triangles(self):
        return drawn(grfxref.streak_draw(self.emitters, 0))


def drawn(out):
    """An effect's output vertices in the model's placed space, and its
    triangles."""
    points = np.array([struct.unpack('<3f', v[:12]) for v in out.vertices], dtype=float).reshape(-1, 3) - AT
    return points, np.array(out.indices, dtype=int).reshape(-1, 3)


def spark_pictures():
    g = spark()
    skel = modelworld.smoke_prop_skeleton()
    stone = [(colour_of(0), np.array(m.positions, dtype=float), np.array(m.indices).reshape(-1, 3))
             for m in g.meshes]
    bolt = Spark(g.lightnings[0], Generator(SEED))
    trail = Trail(g.streaks[0])
    view = view_matrix(SPARK_CAMERA)
    for sub in ("sparkless", "trailless"):
        os.makedirs(os.path.join(OUT, sub), exist_ok=True)
    for frame in range(max(FRAMES) + 1):
        if frame:
            _, places = posed(skel, frame * TICKS)
            bolt.update(places, TICKS)
            trail.update(places, TICKS)
        if frame not in FRAMES:
            continue
        lit = (colour_of(3), *bolt.triangles(view))
        streak = (colour_of(4), *trail.triangles())
        name = "spark-%d.txt" % frame
        write_picture(os.path.join(OUT, name), stone + [lit, streak], SPARK_CAMERA)
        write_picture(os.path.join(OUT, "sparkless", name), stone + [streak], SPARK_CAMERA)
        write_picture(os.path.join(OUT, "trailless", name), stone + [lit], SPARK_CAMERA)


# ---------------------------------------------------------------------------
# The camera and the rasteriser.

def basis(camera):
    eye, target = camera
    f = target - eye
    f /= np.linalg.norm(f)
    s = np.cross(UP, f)
    s /= np.linalg.norm(s)
    u = np.cross(f, s)
    return s, u, f


def view_matrix(camera):
    s, u, f = basis(camera)
    v = np.eye(4)
    v[0, :3], v[1, :3], v[2, :3] = s, u, f
    v[:3, 3] = -v[:3, :3] @ camera[0]
    return v


def project(points, camera):
    """Screen x, y and view depth of model points placed at AT, through a
    left-handed look-at and a perspective of horizontal field FOV."""
    s, u, f = basis(camera)
    d = points + AT - camera[0]
    vx, vy, vz = d @ s, d @ u, d @ f
    t = np.tan(FOV / 2)
    x = vx / t / vz
    y = vy / (t / (W / H)) / vz
    return (x + 1) * W / 2, (1 - y) * H / 2, vz


# The share of the view depth within which two surfaces count as meeting.
DEPTH_TIE = 0.002


def rasterise(parts, camera):
    colour = np.zeros((H, W, 3))
    colour[...] = [CLEAR >> 16 & 0xFF, CLEAR >> 8 & 0xFF, CLEAR & 0xFF]
    depth = np.full((H, W), np.inf)
    edge = np.zeros((H, W), dtype=bool)
    py, px = np.mgrid[0:H, 0:W] + 0.5
    for argb, positions, triangles in parts:
        if not len(triangles):
            continue
        sx, sy, sz = project(positions, camera)
        # Nothing here clips: every point must lie before the camera.
        assert (sz > 1).all(), "a point behind the camera"
        rgb = np.array([argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF], dtype=float)
        for tri in triangles:
            (ax, bx, cx), (ay, by, cy), (az, bz, cz) = sx[tri], sy[tri], sz[tri]
            area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
            # Clockwise on the screen (y down) is the front; the back is
            # culled.
            if area < 1e-6:
                continue
            x0, x1 = int(max(0, min(ax, bx, cx) - 2)), int(min(W, max(ax, bx, cx) + 3))
            y0, y1 = int(max(0, min(ay, by, cy) - 2)), int(min(H, max(ay, by, cy) + 3))
            if x0 >= x1 or y0 >= y1:
                continue
            qx, qy = px[y0:y1, x0:x1], py[y0:y1, x0:x1]
            w0 = ((cx - bx) * (qy - by) - (cy - by) * (qx - bx)) / area
            w1 = ((ax - cx) * (qy - cy) - (ay - cy) * (qx - cx)) / area
            w2 = 1 - w0 - w1
            d0 = w0 * abs(area) / np.hypot(bx - cx, by - cy)
            d1 = w1 * abs(area) / np.hypot(cx - ax, cy - ay)
            d2 = w2 * abs(area) / np.hypot(ax - bx, ay - by)
            near = (d0 > -1) & (d1 > -1) & (d2 > -1)
            edge[y0:y1, x0:x1] |= near & ((abs(d0) < 1) | (abs(d1) < 1) | (abs(d2) < 1))
            inside = (d0 >= 0) & (d1 >= 0) & (d2 >= 0)
            z = 1 / (w0 / az + w1 / bz + w2 / cz)
            box = depth[y0:y1, x0:x1]
            # Where two surfaces meet in depth (a bolt ending on the arm)
            # either may win on a device's depth buffer.
            edge[y0:y1, x0:x1] |= inside & (abs(z - box) < DEPTH_TIE * z)
            nearer = inside & (z < box)
            box[nearer] = z[nearer]
            colour[y0:y1, x0:x1][nearer] = rgb
    return colour, edge


def write_picture(path, parts, camera=CAMERA):
    colour, edge = rasterise(parts, camera)
    rgb = np.rint(colour).astype(int).reshape(-1, 3)
    with open(path, "w") as f:
        for (r, g, b), e in zip(rgb, edge.ravel()):
            f.write("%08x %d\n" % (0xFF000000 | r << 16 | g << 8 | b, int(e)))


def main():
    write_files()
    g = geometry()
    skel = modelworld.smoke_prop_skeleton()
    attach = {k: point for k, (_key, point, _bone) in enumerate(skel.attach)}
    post = [(colour_of(0), np.array(m.positions, dtype=float), np.array(m.indices).reshape(-1, 3))
            for m in g.meshes]
    path = os.path.join(OUT, "smoke-full.bin")
    if not os.path.exists(path):
        return
    with open(path, "rb") as f:
        banner = Banner(numbered(g.cloths[0], f.read()))
    smoke = Smoke(g.clouds[0], attach, Generator(SEED))
    still = Banner(g.cloths[0])
    view = view_matrix(CAMERA)
    for sub in ("unswayed", "smokeless"):
        os.makedirs(os.path.join(OUT, sub), exist_ok=True)
    for frame in range(max(FRAMES) + 1):
        if frame:
            banner.update(seconds(TICKS))
            smoke.update(TICKS)
        if frame not in FRAMES:
            continue
        cloth = (colour_of(1), *banner.triangles())
        quads = (colour_of(2), *smoke.quads(view))
        name = "expected-%d.txt" % frame
        write_picture(os.path.join(OUT, name), post + [cloth, quads])
        write_picture(os.path.join(OUT, "unswayed", name), post + [(colour_of(1), *still.triangles()), quads])
        write_picture(os.path.join(OUT, "smokeless", name), post + [cloth])
    lantern_pictures()
    spark_pictures()


def lantern_pictures():
    """The lantern's banner, no wind, its bone posed by the animation model
    (mdlanimref.py) at the idle sequence's time; within 10000 ticks of
    either end of the loop the pose is blended with the other end's, at
    0.5 at the seam and fading out over the 10000 ticks."""
    path = os.path.join(OUT, "lantern-full.bin")
    if not os.path.exists(path):
        return
    sys.path.insert(0, os.path.join(SOURCE, "engine/model/tests"))
    import mdlanimref
    geom, skel = lantern()
    world = np.eye(4)
    world[:3, 3] = AT
    start, end = skel.sequences[0][1], skel.sequences[0][2]

    def bone0(ticks):
        t = start + ticks % (end - start)
        other, w = t, 0.0
        if t - start < 10000:
            other, w = end, 0.5 - (t - start) / 20000
        elif end - t < 10000:
            other, w = start, 0.5 - (end - t) / 20000
        bones, _ = mdlanimref.pose(skel, t, other, w, world)
        return np.array(bones[0], dtype=np.float32)

    with open(path, "rb") as f:
        banner = Banner(numbered(geom.cloths[0], f.read()), bone0, np.zeros(3, dtype=np.float32))
    still = Banner(geom.cloths[0])
    for frame in range(max(FRAMES) + 1):
        if frame:
            banner.update(seconds(TICKS), TICKS)
        if frame not in FRAMES:
            continue
        name = "lantern-%d.txt" % frame
        write_picture(os.path.join(OUT, name), [(colour_of(1), *banner.triangles())], LANTERN_CAMERA)
        write_picture(os.path.join(OUT, "unswayed", name), [(colour_of(1), *still.triangles())], LANTERN_CAMERA)


main()
