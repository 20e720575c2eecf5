"""The world's small plant models: the grass, flowers, bushes, stones and
trees the ground cover (zonesworld.py) grows. Each is a small height field
with a leaf or stone texture; its skeleton carries two cylinders, slot 0 (the
model's reach, which sets how far it is drawn) and slot 1 (its footprint,
the radius the map conversion collects as an obstacle).

The map's Zones chunk names them in its Dependencies by archive path, in the
order of zonesworld.NAMES."""

import math

from . import amet, models, modelworld, propsworld, zonesworld


def _tuft(top, spread):
    # A cone: high in the middle, falling to the edges.
    def height(x, y):
        return max(0.0, top - top * math.hypot(x - spread, y - spread) / spread)
    return height


# (name in zonesworld, base id, texture, top, footprint radius).
MODELS = [
    ("grass.mdl", 10080, amet.LEAF, 6.0, 2.0),
    ("flower.mdl", 10081, amet.LEAF, 9.0, 2.0),
    ("bush.mdl", 10082, amet.LEAF, 40.0, 14.0),
    ("stone.mdl", 10083, amet.STONE, 10.0, 8.0),
    ("pebble.mdl", 10084, amet.STONE, 3.0, 2.5),
    ("fern.mdl", 10085, amet.LEAF, 18.0, 6.0),
    ("tree.mdl", 10086, amet.LEAF, 220.0, 28.0),
    ("shrub.mdl", 10087, amet.LEAF, 24.0, 5.0),
    ("boulder.mdl", 10088, amet.STONE, 70.0, 75.0),
    ("reeds.mdl", 10089, amet.LEAF, 30.0, 2.0),
    ("lily.mdl", 10090, amet.LEAF, 1.0, 6.0),
]


# The ground cover merges these level-0 plants into clusters; a cluster model
# has one stage that blends its texture by alpha, drawn from both sides.
CLUSTER_MODELS = {zonesworld.NAMES[i] for i, _ in zonesworld.CLUSTERS}
FILE_OP_BLEND = 4
FILE_MATERIAL_TWO_SIDED = 0x1


def _material(name):
    # Plants cover the ground behind them: their texture replaces the frame
    # (the writer's default stage adds it, which left the plants pale).
    if name in CLUSTER_MODELS:
        return models.Layered([(FILE_OP_BLEND, 0, 0, 0)], flags=FILE_MATERIAL_TWO_SIDED)
    return models.Layered([(amet.FILE_OP_LOAD, 0, 0, 0)])


def _model(name, texture, top, radius):
    spread = max(radius, 2.0)
    # Standing on its origin and facing up, as the world's props do.
    mesh = propsworld.standing_mesh(3, spread, _tuft(top, spread))
    geom = models.Geometry([mesh], textures=[models.archive_path(texture)], layered=[_material(name)])
    skel = models.Skeleton(modelworld.one_track(), [(modelworld.IDLE, 0, 100000, 0, 0, 1.0, 0)],
                           cylinders=[(0, spread, top, 0.0), (1, radius, top, 0.0)])
    return models.packed_model(geom, skel)


def content():
    """(base id, name, writer, base ids it needs) of the plant models."""
    return [(base_id, "model-plant-" + name.split(".")[0], (lambda n=name, t=t, h=h, r=r: _model(n, t, h, r)), [])
            for name, base_id, t, h, r in MODELS]


_BY_NAME = {name: base_id for name, base_id, *_ in MODELS}
# The Zones chunk's dependency names: every variant's model by archive path.
NAMES = [models.archive_path(_BY_NAME[name]) for name in zonesworld.NAMES]
