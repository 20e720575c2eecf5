"""A row of far props on the world map: stone waymarkers whose skeleton
allows an impostor, standing north-east of the start across the pond,
further from the game view's camera than their impostor distance, so that
the game view draws them as pictures of themselves.

A skeleton allows an impostor with block flag bit 1 (its header's word at
8) and gives the distance as the f32 at 32; the loader keeps the impostor
only for a model of two meshes or more (or 300 reduced indices) whose
first bounding cylinder has height."""

import struct

from . import amet, models, modelworld

MARKER = 10099
NAME = "model-far-marker"
IMPOSTOR_DISTANCE = 800.0
SKELETON_FLAG_IMPOSTOR = 0x2
# (slot, radius, top, bottom): the spire reaches 60 over the foot.
CYLINDER = (0, 24.0, 60.0, 0.0)
SKELETON_CHUNK = 3001
STONE = amet.STONE


def _base_height(x, y):
    # A low mound of stones round the spire's foot.
    return max(0.0, 10.0 - 0.02 * ((x - 20.0) ** 2 + (y - 20.0) ** 2))


def _spire_height(x, y):
    return max(0.0, 60.0 - 6.0 * max(abs(x - 10.0), abs(y - 10.0)))


def _allowing_impostor(packed):
    """The packed file with its skeleton chunk's block flags and impostor
    distance set."""
    out = bytearray(packed)
    at = len(models.SIGNATURE) + 1
    while at < len(out):
        chunk_id, size = struct.unpack_from("<II", out, at)
        if chunk_id == SKELETON_CHUNK:
            body = at + 8
            flags = struct.unpack_from("<I", out, body + 8)[0]
            struct.pack_into("<I", out, body + 8, flags | SKELETON_FLAG_IMPOSTOR)
            struct.pack_into("<f", out, body + 32, IMPOSTOR_DISTANCE)
            return bytes(out)
        at += 8 + size
    raise ValueError("no skeleton chunk")


def meshes():
    """The mound and the spire standing on it."""
    # propsworld places this file's row: imported here, not at its top.
    from . import propsworld
    return [propsworld.standing_mesh(5, 10.0, _base_height), propsworld.standing_mesh(3, 10.0, _spire_height)]


def marker():
    geom = models.Geometry(meshes(), textures=[models.archive_path(STONE)])
    skel = models.Skeleton(modelworld.one_track(), [(modelworld.IDLE, 0, 100000, 0, 0, 1.0, 0)],
                           cylinders=[CYLINDER])
    return _allowing_impostor(models.packed_model(geom, skel))


def content():
    return [(MARKER, NAME, marker, [])]


# The row: x and y of each marker, 1050 to 1250 from the camera over the
# start (gameview_picture.py), east of the pond and right of the trees in
# view, low enough to stay under the map's far edge on the window.
ROW = [(-1950.0, 1900.0), (-1825.0, 1925.0), (-1700.0, 1950.0), (-1575.0, 1975.0), (-1450.0, 2000.0)]
