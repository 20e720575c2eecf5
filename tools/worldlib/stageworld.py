"""The pregame's stage as the world builds it: a dais the characters stand
on (its anchor attach point on top), the ground around it, and the small
marks of the select and creation screens. The world's z grows downwards:
every face looks up, towards the camera. Each model
samples one uniform patch of the stone texture (every vertex the same
texture coordinate), so its faces show one colour as lit.

At login the pregame's camera (ui/pregame) circles 50 from the anchor, 75
above it, looking level: the dais and the marks lie below its view, the
ground fills the screen below the horizon. tools/tests/pregame_picture.py
works out apart where the ground falls on the screen, from the values
below."""

from . import amet, models, modelworld, propsworld

# The patch of the stone texture every stage model shows: a corner block,
# clear of the digits drawn across its middle.
PATCH = (0.05, 0.05)

# The dais: a square of this half side whose top is DAIS_TOP above the
# ground; the anchor stands on its middle.
DAIS_HALF, DAIS_TOP = 40.0, 10.0
# The ground: a square of this half side at z = 0.
GROUND_HALF = 2000.0


def _uniform(mesh):
    mesh.uv_sets = [[PATCH] * len(mesh.positions)]
    return mesh


def _square(half, top, columns):
    """A flat square centred on the origin at height TOP, facing up."""
    spacing = 2.0 * half / (columns - 1)
    return _uniform(propsworld.standing_mesh(columns, spacing, lambda _x, _y: top))


# The mesh of each stage model, in the pregame's order.
def _meshes(index):
    return [
        lambda: _square(DAIS_HALF, DAIS_TOP, 7),         # the set: the dais
        lambda: _square(20.0, DAIS_TOP + 1.0, 3),        # the selected character's mark
        lambda: _square(GROUND_HALF, 0.0, 21),           # the ground
        lambda: _square(GROUND_HALF, 0.0, 41),           # the ground, finer
        lambda: _square(20.0, DAIS_TOP + 2.0, 3),        # the post-processing screen
        lambda: _square(30.0, DAIS_TOP + 1.0, 3),        # the creation ring
        lambda: _square(20.0, DAIS_TOP + 3.0, 3),        # the backdrop
        lambda: _square(30.0, DAIS_TOP + 2.0, 5),        # the lamps' step
        lambda: _square(35.0, DAIS_TOP + 1.0, 5),        # the arch's floor
    ][index]()


def stage_model(index):
    geom = models.Geometry([_meshes(index)], textures=[models.archive_path(amet.STONE)])
    attach = [(modelworld.ANCHOR_KEY, (0.0, 0.0, -DAIS_TOP), 0)] if index == 0 else []
    skel = models.Skeleton(modelworld.one_track(), [(modelworld.IDLE, 0, 100000, 0, 0, 1.0, 0)], attach=attach)
    return models.packed_model(geom, skel)
