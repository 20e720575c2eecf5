"""The demo character's skill with a projectile: once a test asks for it
(the game option cast_when, tqpeer's castmsg script), the world's game side
has the demo character, standing where its walk ends (walkworld.py), use its
first skill and launch a projectile of effect EFFECT toward TARGET, and wait
for its arrival. The projectile's model is the file the effect's row names
(the constant tables, tools/genconsttables.py): a small blade with its
flight sequence and the two streak attach points a projectile trails its
streak from.

serve.log: "game cast <skill> effect <effect> key <key>"."""

import os
import sys

from . import amet, models, modelworld, walkworld

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import genconsttables  # noqa: E402

# The world's base ids are the client's file ids less this (content.py).
FILE_ID_OFFSET = 1000000

EFFECT = 143
KEY = 1
FLIGHT_SECONDS = 0.8
# On the ground west of the pen's gate, where the walk ends.
TARGET = (walkworld.GATE[0] - 400.0, walkworld.GATE[1], 0)

FLIGHT_ANIMATION = 0xF60D3909
STREAK_KEY = 0x5D820664


def model_file_id():
    """The client's file id of the effect row's model."""
    return genconsttables.build()["effect"][EFFECT][1]


def projectile_file():
    tracks = [models.Track(translations=[(0, (0.0, 0.0, 0.0))])]
    skel = models.Skeleton(tracks, [(FLIGHT_ANIMATION, 0, 100000, 0, 0, 1.0, 0)],
                           attach=[(STREAK_KEY, (0.0, 0.0, 0.0), 0), (STREAK_KEY, (20.0, 0.0, 0.0), 0)],
                           cylinders=[(0, 4.0, 8.0, 0.0)])
    mesh = modelworld.grid_mesh(2, 2, 8.0, modelworld.flat)
    geom = models.Geometry([mesh], textures=[models.archive_path(amet.STONE)])
    return models.packed_model(geom, skel)


def content():
    return [(model_file_id() - FILE_ID_OFFSET, "model-projectile", projectile_file, [])]
