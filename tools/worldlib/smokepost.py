"""The smoking post's parts and its place on the world map: a stone post 90
high with an arm reaching east from its top, a banner hanging from the arm
and a smoke cloud rising from the post's top (modelworld.py's skeleton puts
the emitter's attach point there, at (7.5, 7.5, -90)).

Up is -z. The banner's top row is locked (the cloth's first vertices) and
the rest hangs below it, so that the world's wind swings it about its top.

The post stands north-east of the start beyond the pond's east end, right
of the pond in the game view over the start (gameview_picture.py), with the
banner and the smoke against the haze over the horizon: clear of the trees,
the pond and its shore, the far waymarkers and the boxes the play road
test looks at."""

from . import models

# The post's plate and top: the top's middle carries the emitter.
POST_SIZE, POST_TOP = 15.0, 90.0
TOP_MIDDLE = (7.5, 7.5)
# The arm under the post's top, and the banner hanging from it: its
# columns across x, its rows down from the arm.
ARM_Z = -86.0
BANNER_X0, BANNER_Y = 12.0, 7.5
BANNER_COLUMNS, BANNER_ROWS, BANNER_SPACING = 5, 6, 10.0
BANNER_WIDTH = (BANNER_COLUMNS - 1) * BANNER_SPACING
BANNER_LENGTH = (BANNER_ROWS - 1) * BANNER_SPACING
# A light cloth: the wind moves it more than its weight holds it down.
BANNER_WEIGHT = 0.6

# A spark arcs from the post's top to the arm's far end, and a vane
# turning over the top draws a streak from tip to tip (its bone turns about
# the top's middle once a loop; the tips are placed from the bone's pivot).
SPARK_END = (BANNER_X0 + BANNER_WIDTH + 1.0, BANNER_Y, ARM_Z)
VANE_Z, VANE_REACH = -96.0, 12.0
VANE_PIVOT = (TOP_MIDDLE[0], TOP_MIDDLE[1], VANE_Z)
VANE_TIPS = [(-VANE_REACH, 0.0, 0.0), (VANE_REACH, 0.0, 0.0)]
# The bolt's bends are fractions of its length: a tenth keeps it within a
# few units of its line (at 1 and more it flies off beyond the camera).
SPARK_JITTER = 0.1
# The vane's turn in quarter turns: keys half a turn apart (-pi, 0, pi)
# are ambiguous, as pi and -pi are one rotation, and swing it back and
# forth over one half of its circle instead of turning it.
VANE_TURN = [-1.0, -0.5, 0.0, 0.5, 1.0]

# The bounding cylinder (slot, radius, top, bottom) round the post and its
# arm.
CYLINDER = (0, 56.0, 100.0, 0.0)

# Where it stands (x, y on the map), not turned.
AT = (-1940.0, 2520.0)


def _turned_up(mesh):
    """A grid_mesh faces +z: turn its normals and windings over, towards -z
    where the camera is."""
    mesh.normals = [(-nx, -ny, -nz) for nx, ny, nz in mesh.normals]
    mesh.indices = [i for t in range(0, len(mesh.indices), 3)
                    for i in (mesh.indices[t], mesh.indices[t + 2], mesh.indices[t + 1])]
    return mesh


def _post_height(x, y):
    # Straight up from the plate's rim to the 5-wide top.
    inside = min(x, POST_SIZE - x, y, POST_SIZE - y)
    return -POST_TOP if inside >= 5.0 - 1e-6 else 0.0


def post():
    from .modelworld import grid_mesh
    return _turned_up(grid_mesh(4, 4, POST_SIZE / 3.0, _post_height))


def arm():
    """A bar from the post's top to past the banner's far side, 3 wide."""
    from .modelworld import grid_mesh
    length = BANNER_X0 + BANNER_WIDTH + 2.0 - TOP_MIDDLE[0]
    mesh = grid_mesh(2, 2, 1.0, lambda _x, _y: ARM_Z)
    mesh.positions = [(TOP_MIDDLE[0] + x * length, BANNER_Y - 1.5 + y * 3.0, z) for x, y, z in mesh.positions]
    return _turned_up(mesh)


def banner():
    """Rows from the arm down, the top one first (locked)."""
    return models.hanging_cloth(BANNER_COLUMNS, BANNER_ROWS,
                                lambda i, j: (BANNER_X0 + i * BANNER_SPACING, BANNER_Y, ARM_Z + j * BANNER_SPACING),
                                weight=BANNER_WEIGHT)


def banner_points():
    """The banner's corners at rest in the model's space: top left, top
    right, bottom left, bottom right."""
    x1, z1 = BANNER_X0 + BANNER_WIDTH, ARM_Z + BANNER_LENGTH
    return [(BANNER_X0, BANNER_Y, ARM_Z), (x1, BANNER_Y, ARM_Z), (BANNER_X0, BANNER_Y, z1), (x1, BANNER_Y, z1)]
