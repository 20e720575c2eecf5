"""The demo character's walk on the world map, as the world's game side
sends it (tqpeer's agents script): from the start along the cliff's foot
round its south end, into the pen (propsworld.py) through its west side,
onto the pen's floor (plane 1), up to its north wall and along it, and back
out onto the ground.

Each point is (x, y, plane, kind): kind "walk" a straight leg on the
path maps, "portal" a leg through the portal pair onto the other plane,
"slide" the two legs of a walk that meets a wall and slides along it (the
contact, then the end), whose direction and length are SLIDE_AIM's. The
client's path maps are checked against these legs by
engine/map/tests/facade (the leg's walk from its start reaches its end),
and Tq.RunPlay checks that the client's copy of the character stands on
each point as the game side checks it.

main() prints one point a line (x y plane kind), then SLIDE_AIM (x y).
Run from tools/ as `python3 -c "from worldlib import walkworld;
walkworld.main()"`."""

from . import gamedata, propsworld

_WEST, _SOUTH, _EAST, _NORTH = propsworld.pen_corners()
_MIDDLE = propsworld.PEN_AT

# Outside the pen's west side, level with its middle.
GATE = (_WEST - 100.0, _MIDDLE[1])
# From the floor's middle towards a point beyond the north wall: the walk
# meets the wall and slides east along it.
SLIDE_AIM = (100.0, 400.0)

WALK = [
    (gamedata.START[0], gamedata.START[1], 0, "walk"),
    # The cliff's foot on its west side: straight on to the pen would climb it.
    (384.0, 2112.0, 0, "walk"),
    # Down the foot and round the cliff's south end.
    (550.0, 650.0, 0, "walk"),
    (GATE[0], GATE[1], 0, "walk"),
    # Through the portal onto the floor.
    (_MIDDLE[0], _MIDDLE[1], 1, "portal"),
    # The slide's contact with the north wall and its end in the north-east
    # corner, as the client's walk gives them.
    (1649.75, float(_NORTH), 1, "slide"),
    (float(_EAST), float(_NORTH), 1, "slide"),
    (_MIDDLE[0], _MIDDLE[1], 1, "walk"),
    # And out again.
    (GATE[0], GATE[1], 0, "portal"),
]


def main():
    for x, y, plane, kind in WALK:
        print(repr(float(x)), repr(float(y)), plane, kind)
    print(repr(float(SLIDE_AIM[0])), repr(float(SLIDE_AIM[1])))
    return 0
