#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), the player's road into the
world: the demo account typed into the login screen logs in; character select
lists the demo characters with nothing of the login dialog left behind it; a
click on Play travels to the character's map; the loading screen opens, the
map is taken, the world's agents are placed (none refused as outside the
world, the NPCs on their class model) and the game view replaces the pregame and the loading screen, whose
buttons are gone from the picture; the game view draws the world: above the
ground, where only the world fills the screen, it shows the haze of the
environment the character stands in (the map's global one), and the map's
props in view stand where the game camera puts them
(gameview_picture.py); below it the ground near the start shows the world's
tiles, lit; over the horizon the sky shows the world's sky texture and
over that its cloud layer (skywater_view.py), the pond mirrors the tree on its far shore and shows
foam along its shore, and the client's log holds the start of each of the
map's ambient sounds; the demo character stands drawn on the hills at its
start before the server first moves it.

    run_play_test.py TQ    TQ: the client program to run

Everything is polled, never waited for by a fixed time; each step has a
generous limit of its own (a loaded machine under the sanitizers is slow).
TQ_KEEP=1 keeps the run's folder (logs, world) for a look.
"""

import os
import re
import signal
import subprocess
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_login_test as rl  # noqa: E402
import run_window_test as rw  # noqa: E402
import loading_picture as lp  # noqa: E402
import gameview_picture as gvp  # noqa: E402
import skywater_view as sv  # noqa: E402
import login_picture as lgp  # noqa: E402
from worldlib import envwriter, fightworld, gamedata, mapwriter, surfaces, terraintiles  # noqa: E402
from worldlib import farprops  # noqa: E402
from worldlib import gameforms  # noqa: E402
from worldlib import npcworld  # noqa: E402

# The ground cover's leaf texture (surfaces.py).
LEAF_TEXTURE = 10051

LIMIT = 240
# Bytes a second of the map's held file.
HELD_RATE = 64000


def sky_band(width, height):
    """A band of the screen that only the 3D world fills, left of the
    window buttons in the top right corner, clear of the HUD's edges."""
    return width // 10, height // 10, width * 6 // 10, height // 4


# --- the ground the game camera looks at -------------------------
# The tiles' colour c (terraintiles: each 4 x 4 block the tile's colour
# shaded by 0.85 to 1.12) lit as the terrain's materials light it,
# c x lerp(D, A, L): A the global environment's ambient term, D that plus
# the sun's up to its full strength (the sun's height is not modelled: s
# from 0 to 1 between A and A + sun). GROUND_TOLERANCE covers 565 colours
# and filtering across block edges and mip levels (the region's worst pixel
# on llvmpipe is 3.5 off); GROUND_SHARE leaves room for props and edges;
# the ground cover, now drawn opaque, is counted apart (leaf_misses).
# Without its tile textures the terrain draws its solid white tiles, 40 and
# more off.
GROUND_TOLERANCE = 6
GROUND_SHARE = 0.95
GROUND_GRAIN = (0.8, 1.15)


# The ground just south of the start, between the camera and the
# characters, clear of the props and of the characters' shadows (the sun in
# the west casts them east of where they stand): x and y from the start.
GROUND_PATCH = (-80.0, -180.0, 80.0, -100.0)


def ground_region(width, height):
    """The window's box round the game camera's view of GROUND_PATCH
    (gameview_picture.py), ground near the start clear of the HUD."""
    view = gvp.View(width, height)
    sx, sy = gamedata.START
    x0, y0, x1, y1 = GROUND_PATCH
    points = [view.project((x, y, gvp.altitude(x, y))) for x in numpy.linspace(sx + x0, sx + x1, 9)
              for y in numpy.linspace(sy + y0, sy + y1, 9)]
    columns, rows = [p[0] for p in points], [p[1] for p in points]
    box = int(numpy.ceil(min(columns))), int(numpy.ceil(min(rows))), int(max(columns)), int(max(rows))
    # A box past the window would be cut (or, below 0, wrapped) by the
    # slicing and judge other pixels than the patch's.
    if box[0] < 0 or box[1] < 0 or box[2] > width or box[3] > height:
        rw.fail("the ground patch falls outside the window: %s" % (box,))
    # The skill bar's background covers the ground below its top.
    top = skill_bar_top(height)
    if box[1] < top < box[3]:
        box = box[0], box[1], box[2], top
    return box


# The skill bar's background reaches this far beyond the bar (the larger of
# its art's margins above and below).
SKILL_BAR_ART_MARGIN = 11


def skill_bar_top(height):
    """The window row where the skill bar's background starts (the bar is
    anchored to the bottom of the game view's form)."""
    screen_h = gameforms.SCREEN[1]
    for name, _, y, _, h, letters, _, _ in gameforms.HUD:
        if name == "SkillBar":
            assert "B" in letters and "T" not in letters, letters
            return height - (screen_h - y) - SKILL_BAR_ART_MARGIN
    raise AssertionError("no SkillBar on the game view's form")


def ground_light():
    """The global environment's lit (A + full sun) and shadowed (A) colour
    terms per channel, red, green, blue (the world's global light; bytes
    come blue, green, red)."""
    ab, ag, ar, ai, db, dg, dr, di = envwriter.light(**envwriter.WORLD_GLOBAL_LIGHT)
    ambient = numpy.array([ar, ag, ab], float) / 255 * (ai / 255)
    sun = numpy.array([dr, dg, db], float) / 255 * (di / 255)
    return numpy.minimum(1.0, ambient + sun), ambient


def ground_misses(pixels, colours=None):
    """Per pixel (RGB rows), the distance in 0..255 units of its nearest
    lit tile colour (or of the given 0xRRGGBB colours): the smallest
    largest-channel difference over the tiles, grain factors and light
    shares."""
    lit, shadowed = ground_light()
    pixels = pixels.reshape(-1, 3).astype(float)
    best = numpy.full(len(pixels), 1e9)
    for colour in (colours if colours is not None else [t[2] for t in terraintiles.TILES]):
        c = numpy.array([(colour >> 16) & 255, (colour >> 8) & 255, colour & 255], float)
        for g in numpy.linspace(GROUND_GRAIN[0], GROUND_GRAIN[1], 15):
            for s in numpy.linspace(0.0, 1.0, 21):
                want = numpy.minimum(255.0, c * g * (shadowed + s * (lit - shadowed)))
                best = numpy.minimum(best, numpy.abs(pixels - want).max(axis=1))
    return best


# The plants are not lit as the terrain is: their leaf colour at any
# brightness, within PLANT_TOLERANCE.
PLANT_TOLERANCE = 12


def leaf_misses(pixels):
    """Per pixel (RGB rows), the distance of its nearest leaf colour scaled
    by a brightness from 0.5 to 1.2."""
    leaf = numpy.array(surfaces.base_colour(LEAF_TEXTURE), float)
    pixels = pixels.reshape(-1, 3).astype(float)
    best = numpy.full(len(pixels), 1e9)
    for k in numpy.linspace(0.5, 1.2, 36):
        best = numpy.minimum(best, numpy.abs(pixels - numpy.minimum(255.0, leaf * k)).max(axis=1))
    return best


def ground_shows_tiles(picture, width, height):
    """(True, "") when the ground region shows the lit tiles' colours on at
    least GROUND_SHARE of its pixels, else (False, what it shows). A terrain
    without its textures draws its solid white tiles: light grey to white.
    The ground in view lies in full sun, where lit and unlit tiles look
    alike: no slope in this view shows the light."""
    x0, y0, x1, y1 = ground_region(width, height)
    region = picture[y0:y1, x0:x1, :3]
    misses = ground_misses(region)
    # The ground cover standing on it shows its leaf texture, lit as the
    # ground is or as its clusters are; those pixels are not the ground's,
    # but may not crowd it out.
    plants = (leaf_misses(region) <= PLANT_TOLERANCE) | (cluster_misses(region) <= PLANT_TOLERANCE)
    ground = misses <= GROUND_TOLERANCE
    share = float((ground & ~plants).sum()) / max(1, int((~plants).sum()))
    if share >= GROUND_SHARE and plants.mean() < 0.5:
        return True, ""
    colours, counts = numpy.unique(region.reshape(-1, 3), axis=0, return_counts=True)
    common = [(tuple(int(v) for v in c), int(n)) for c, n in sorted(zip(colours, counts), key=lambda p: -p[1])[:6]]
    return False, "%.1f%% of the ground region within %d of a lit tile colour (%.1f%% plants); its colours: %s" % (
        100 * share, GROUND_TOLERANCE, 100 * plants.mean(), common)
# --- end of the ground check ----------------------------------------


# --- the demo character on the hills -------------------------------
# The demo character stands at its start, where the ground lies 91 units
# up. Drawn on it, it hides the ground over its feet: in a box inside its
# legs (CHARACTER_FEET: 7 units either side of its axis across the view,
# from 4 to 22 over its feet; the character is 72 tall) at least
# CHARACTER_SHARE of the pixels are neither the lit tiles' colours nor the
# plants'. And it stands up from there: in a box inside its chest
# (CHARACTER_CHEST, 38 to 54 over its feet) as much of it differs by more than CHARACTER_APART
# from what lies CHARACTER_ASIDE units to either side on the same rows. A
# character left at height 0 until it first moves stands inside the hill.
CHARACTER_FEET = (7.0, 4.0, 22.0)
CHARACTER_CHEST = (7.0, 38.0, 54.0)
CHARACTER_ASIDE = 25.0
CHARACTER_APART = 40
CHARACTER_SHARE = 0.6
# The chest shows the character's skin: the world's skin texture through
# its skin colour choice (login_picture.character_dyes), in the sun. At
# least CHARACTER_SKIN_SHARE of the chest's pixels keep that colour's
# proportions (each channel's share of their sum within
# CHARACTER_SKIN_TOLERANCE of the dye's) and are a skin's tone, red over
# green over blue. A skin coloured by a choice that makes it over (a near
# black green, 0 65 0, from a value near 0 and a saturation near 4) fails,
# as does a part left white or untextured.
CHARACTER_SKIN_SHARE = 0.6
CHARACTER_SKIN_TOLERANCE = 0.06


def skin_share(body, skin):
    """The share of the pixels of BODY (rows x columns x rgb) whose
    channels keep the proportions of the colour SKIN."""
    skin = numpy.asarray(skin, float)
    sums = numpy.maximum(body.sum(axis=2, keepdims=True), 1.0)
    near = numpy.abs(body / sums - skin / max(skin.sum(), 1.0)).max(axis=2) <= CHARACTER_SKIN_TOLERANCE
    tone = (body[:, :, 0] > body[:, :, 1]) & (body[:, :, 1] > body[:, :, 2])
    return float((near & tone).mean())


def character_drawn(picture, width, height, skin):
    """(True, what) when the demo character hides the ground over its feet,
    stands apart from what lies beside its chest and shows its SKIN dye
    there, else (False, what the boxes show)."""
    view = gvp.View(width, height)
    feet, chest = gvp.character_box(view, *CHARACTER_FEET), gvp.character_box(view, *CHARACTER_CHEST)
    sx, sy = gamedata.START
    middle = numpy.array([sx, sy, gvp.altitude(sx, sy) - (CHARACTER_CHEST[1] + CHARACTER_CHEST[2]) / 2])
    aside = int(round(view.project(middle + CHARACTER_ASIDE * view.axes[0])[0] - view.project(middle)[0]))
    for x0, y0, x1, y1 in (feet, (chest[0] - aside, chest[1], chest[2] + aside, chest[3])):
        if x0 < 0 or y0 < 0 or x1 > width or y1 > height:
            rw.fail("the demo character's boxes fall outside the window: %s, %s" % (feet, chest))
    x0, y0, x1, y1 = feet
    region = picture[y0:y1, x0:x1, :3]
    ground = ground_misses(region) <= GROUND_TOLERANCE
    plants = (leaf_misses(region) <= PLANT_TOLERANCE) | (cluster_misses(region) <= PLANT_TOLERANCE)
    hides = float((~(ground | plants)).mean())
    x0, y0, x1, y1 = chest
    p = picture[:, :, :3].astype(int)
    body = p[y0:y1, x0:x1]
    apart = numpy.ones(body.shape[:2], bool)
    for shift in (-aside, aside):
        apart &= numpy.abs(body - p[y0:y1, x0 + shift:x1 + shift]).max(axis=2) > CHARACTER_APART
    stands = float(apart.mean())
    skinned = skin_share(body.astype(float), skin)
    colours, counts = numpy.unique(body.reshape(-1, 3), axis=0, return_counts=True)
    common = [(tuple(int(v) for v in c), int(n)) for c, n in sorted(zip(colours, counts), key=lambda p: -p[1])[:3]]
    return hides >= CHARACTER_SHARE and stands >= CHARACTER_SHARE and skinned >= CHARACTER_SKIN_SHARE, \
        "the demo character: %.1f%% of its feet's box %s neither ground nor plants, %.1f%% of its chest's box %s " \
        "apart from beside it (%d columns off), %.1f%% in its skin's colour %s; the chest's colours: %s" % (
            100 * hides, feet, 100 * stands, chest, aside, 100 * skinned,
            numpy.rint(skin).astype(int).tolist(), common)


def demo_skin(folder, name):
    """The skin colour of the played character NAME: the world's skin
    texture through its skin colour choice."""
    import login_picture
    tools = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    sys.path.insert(0, os.path.join(os.path.dirname(tools), "tests", "peers"))
    from tqpeer import charsummary
    from tqpeer.scripts import charmsg
    summaries = charsummary.demo_summaries(charmsg.read_game(os.path.join(folder, "world")), [name])
    return dict(login_picture.character_dyes(charsummary.unpack(summaries[name])[0]["word0"]))["skin"]
# --- end of the demo character -----------------------------------------


# --- the ground's light ---------------------------------------------
# The world's sun is cool and short of white (envwriter.WORLD_GLOBAL_LIGHT),
# so the lit ground differs from its tiles' own colours: an unlit terrain
# (its tiles alone, c x g) or one lit white would match those. The ground in
# view lies in full sun (the world's sample intensities there are 251 of
# 255, no shadow falls on it), so it differs as much from the tiles under
# the ambient term alone (c x g x A): a terrain without its sun (no light
# map, or the lit and shaded terms exchanged) would match those. LIGHT_OFF
# is the least a lit pixel lies from every unlit and every sunless tile
# colour; LIGHT_SHARE the share of the ground region that must lie that far
# off.
LIGHT_OFF = 12
LIGHT_SHARE = 0.5


def unlit_misses(pixels):
    """Per pixel, the distance in 0..255 units of its nearest unlit tile
    colour (tile colour x grain) or sunless one (that x the ambient
    term)."""
    _, shadowed = ground_light()
    pixels = pixels.reshape(-1, 3).astype(float)
    best = numpy.full(len(pixels), 1e9)
    for _, _, colour in terraintiles.TILES:
        c = numpy.array([(colour >> 16) & 255, (colour >> 8) & 255, colour & 255], float)
        for g in numpy.linspace(GROUND_GRAIN[0], GROUND_GRAIN[1], 29):
            for light in (1.0, shadowed):
                best = numpy.minimum(best, numpy.abs(pixels - numpy.minimum(255.0, c * g * light)).max(axis=1))
    return best


def ground_is_lit(picture, width, height):
    """(True, "") when the ground region lies away from the unlit and the
    sunless tile colours as the sun's light puts it, else (False, what it
    shows)."""
    x0, y0, x1, y1 = ground_region(width, height)
    region = picture[y0:y1, x0:x1, :3]
    off = unlit_misses(region)
    share = float((off > LIGHT_OFF).mean())
    print("ground lit: %.1f%% more than %d off every unlit and sunless tile colour (median %.1f)" % (
        100 * share, LIGHT_OFF, float(numpy.median(off))))
    if share >= LIGHT_SHARE:
        return True, ""
    return False, "%.1f%% of the ground region more than %d off every unlit and sunless tile colour " \
        "(median %.1f)" % (100 * share, LIGHT_OFF, float(numpy.median(off)))
# --- end of the ground's light --------------------------------------


# --- the ground cover around the start ----------------------------
# The world's zones grow plants over the start area (zonesworld.ZONES), all
# showing the leaf texture: in the game camera's view from the start
# northwards the lawn's grass and flowers and the grove's grass stand in
# clusters, the grove's bushes, shrubs and trees as models, on the stone
# and the grass tiles. Below the map's far edge the window shows the ground from the
# start on; without the zones none of its pixels but the props' lies near
# a leaf colour (leaf_misses, the tiles' colours are far from it), with
# them 0.11% of its pixels do (the near ground, below the camera's lower
# eye, is the start's bare stone).
COVER_SHARE = 0.0005
# The near plants (levels 0, the clusters) are drawn by the gl device's
# material files, lit by the ground's lit colour D: the world map (version
# 3, map flag 0x20) takes the second file of the pair, which doubles it,
# leaf x 2D. The far plants' share above does not see them (with the
# clusters left out it stays the same); this one does: 1.5% with them, none
# without.
CLUSTER_SHARE = 0.003


def cluster_misses(pixels):
    """Per pixel (RGB rows), the distance of its nearest leaf colour lit as
    the doubled cluster files light it, the sun from none to full."""
    lit, shadowed = ground_light()
    leaf = numpy.array(surfaces.base_colour(LEAF_TEXTURE), float)
    pixels = pixels.reshape(-1, 3).astype(float)
    best = numpy.full(len(pixels), 1e9)
    for s in numpy.linspace(0.0, 1.0, 41):
        want = numpy.minimum(255.0, 2.0 * leaf * (shadowed + s * (lit - shadowed)))
        best = numpy.minimum(best, numpy.abs(pixels - want).max(axis=1))
    return best


def far_edge_row(view, width):
    """The window's row where the map's far edge lies highest: the ground
    in view lies below it."""
    _, _, _, far = mapwriter.WORLD_RECT
    return min(view.project((x, far, gvp.altitude(x, far)))[1] for x in numpy.linspace(-3072, 3072, 65)
               if view.on_screen((x, far, gvp.altitude(x, far))))


def ground_cover_shown(picture, width, height):
    """(True, "") when at least COVER_SHARE of the ground in view (below
    the map's far edge, but for the props standing on it and their mirror
    images) shows the leaf colour and CLUSTER_SHARE the clusters' lit leaf,
    else (False, what it shows)."""
    view = gvp.View(width, height)
    x0, y0, x1, y1 = 0, int(far_edge_row(view, width)), width, height * 19 // 20
    keep = numpy.ones((y1 - y0, x1 - x0), bool)
    for bx0, by0, bx1, by1 in sv._prop_boxes(view):
        below = by1 + (by1 - by0)
        keep[max(0, int(by0) - y0):max(0, int(below) - y0), max(0, int(bx0)):max(0, int(bx1))] = False
    region = picture[y0:y1, x0:x1, :3][keep]
    leafy = leaf_misses(region) <= PLANT_TOLERANCE
    share = float(leafy.mean())
    clustered = float((cluster_misses(region) <= PLANT_TOLERANCE).mean())
    if share >= COVER_SHARE and clustered >= CLUSTER_SHARE:
        print("ground cover: %.2f%% of the ground (%d, %d, %d, %d) in leaf colours, %.2f%% in the clusters' lit leaf"
              % (100 * share, x0, y0, x1, y1, 100 * clustered))
        return True, ""
    colours, counts = numpy.unique(region.reshape(-1, 3), axis=0, return_counts=True)
    common = [(tuple(int(v) for v in c), int(n)) for c, n in sorted(zip(colours, counts), key=lambda p: -p[1])[:6]]
    return False, ("%.2f%% of the ground (%d, %d, %d, %d) within %d of a leaf colour, %.2f%% of the clusters' lit "
                   "leaf; its colours: %s") % (100 * share, x0, y0, x1, y1, PLANT_TOLERANCE, 100 * clustered, common)
# --- end of the ground cover ----------------------------------------

def props_in_haze(poll, wid, width, height):
    """Through the game camera over the start the map's far edge lies in
    view: above it, where no ground or prop is, the game view shows the haze
    of the environment the camera stands in (the global one, from the
    world's environment data); the world's props whose models fall on the
    window stand there, drawn where their projection puts them, neither
    ground nor haze."""
    view = gvp.View(width, height)
    # The eye as well stands outside the square and the circle of the local
    # environments (envwriter.world_chunk).
    x, y = view.eye[:2]
    assert not (-2560 <= x <= -1024 and -1024 <= y <= 512) and (x - 1536) ** 2 + (y - 1536) ** 2 > 1024 ** 2
    haze = numpy.array(envwriter.WORLD_GLOBAL_HAZE[::-1])
    # Along each prop's axis, from a little above its foot to past its
    # middle: inside its model whichever way it is turned.
    standing, away = [], []
    for index, x, y, z, top, radius in gvp.props():
        points = [(x, y, z - top * f) for f in (0.15, 0.3, 0.45, 0.6)] if top else []
        if points and all(view.on_screen(p, 8) for p in points):
            # The columns the prop may cover: its radius either side, with room.
            sides = [view.project((x + d, y, z - top * 0.3)) for d in (-1.5 * radius, 1.5 * radius)]
            span = (min(p[0] for p in sides) - 8, max(p[0] for p in sides) + 8)
            standing.append((index, [tuple(int(round(c)) for c in view.project(p)) for p in points], span))
        elif not any(view.on_screen((x, y, z - top * f)) for f in (0.0, 0.5, 1.0)):
            away.append(index)
    if not standing:
        rw.fail("no prop of the world stands in the game camera's view of the start")
    # The haze: right of the props, below the window buttons, above the
    # map's far edge (its row where it is highest on the window).
    x0, x1 = width * 74 // 100, width * 88 // 100
    edge = far_edge_row(view, width)
    # Below the sky dome's lowest ring, where the sky begins (skywater_view.py).
    y0, y1 = max(height // 20, int(sv.rows(width, height)[0]) + 8), int(edge) - 8
    # The HUD's district selector stands in the right column (kept to the
    # window's right and top edges): the box ends above it, with room for
    # its drop-down, which is taller than its place and centred on it.
    for name, fx, fy, fw, _, letters, *_ in gameforms.HUD:
        if name == "District":
            assert "R" in letters and "T" in letters, letters
            left = width - (gameforms.W - fx)
            if left < x1 and left + fw > x0:
                y1 = min(y1, fy - 16)
    assert y1 - y0 > 20, (y0, y1)
    # No prop reaches into the haze box (the pond's tree stands below it).
    for index, x, y, z, top, _ in gvp.props():
        if any(index == i for i, *_ in standing):
            px, _ = view.project((x, y, z))
            crown = view.project((x, y, z - top))[1]
            assert px < x0 - 40 or px >= x1 + 40 or crown > y1 + 4, (index, px, crown)
    print("in view: props %s; out of view: %s" % ([i for i, *_ in standing], away))
    # The rows each prop in view covers, its foot to its top.
    covers = {}
    for index, x, y, z, top, _ in gvp.props():
        if any(index == i for i, *_ in standing):
            rows = [view.project((x, y, z - top * f))[1] for f in (0.0, 1.0)]
            covers[index] = (min(rows), max(rows))
    seen = [None]

    def shown():
        picture = rw.screenshot(wid)
        if picture is None or picture.shape != (height, width, 3):
            return False
        seen[0] = picture
        if int(numpy.abs(picture[y0:y1, x0:x1] - haze).max()) > 3:
            return False
        for index, pixels, (left, right) in standing:
            # What the rows show just beside the prop: ground or haze (the
            # ground cover further off is as pale as the props); not the
            # columns of another prop standing in view.
            for px, py in pixels:
                others = [span for other, _, span in standing
                          if other != index and covers[other][0] <= py <= covers[other][1]]
                columns = [c for c in list(range(int(left) - 40, int(left))) +
                           list(range(int(right) + 1, int(right) + 41))
                           if 0 <= c < width and not any(a <= c <= b for a, b in others)]
                if not columns:
                    continue
                beside = numpy.unique(picture[py, columns], axis=0)
                box = picture[py - 1:py + 2, px - 1:px + 2].reshape(-1, 3)
                nearest = numpy.abs(box[:, None, :] - beside[None, :, :]).max(axis=2).min(axis=1)
                # Most of the box: near, the pond's tree is big enough for
                # a seam between its faces, where the water shows through,
                # to cross its axis.
                if int(numpy.median(nearest)) <= 40:
                    return False
        return True
    try:
        poll("the props standing in the haze", LIMIT, shown)
    except SystemExit:
        if seen[0] is not None and os.environ.get("TQ_KEEP"):
            numpy.save(os.path.join(os.environ["TQ_KEEP"], "haze.npy"), seen[0])
        if seen[0] is not None:
            band = seen[0][y0:y1, x0:x1]
            print("haze expected %s, band from %s to %s" % (haze.tolist(), band.min(axis=(0, 1)).tolist(),
                                                           band.max(axis=(0, 1)).tolist()))
            for index, pixels, _ in standing:
                print("prop %d at %s: %s" % (index, pixels, [seen[0][py, px].tolist() for px, py in pixels]))
        raise
    return standing


def props_culled(log_path, width, height, standing):
    """The map draws the props in view and leaves out those behind the
    camera: the last set the props wrote to the log ("Props: drawn ...")
    holds every prop standing on the window and none that lies wholly
    behind the eye, a cell of the props' grid (1536) and more away."""
    view = gvp.View(width, height)
    forward = view.axes[2]
    behind = [index for index, x, y, z, top, radius in gvp.props()
              if max(float(forward @ (numpy.array(p) - view.eye)) for p in ((x, y, z), (x, y, z - top))) < -1536]
    if not behind:
        rw.fail("no prop of the world lies behind the game camera")
    found = re.findall(r"Props: drawn ([0-9,]+|none) of (\d+)", rw.read(log_path))
    if not found:
        rw.fail("the props wrote no drawn set to the log")
    listed, total = found[-1]
    drawn = set() if listed == "none" else {int(i) for i in listed.split(",")}
    if int(total) != len(gvp.props()):
        rw.fail("the props count %s of the world's %d" % (total, len(gvp.props())))
    print("drawn: props %s; behind the camera: %s" % (sorted(drawn), behind))
    # The always-drawn landmark skips the culling: two others must stand.
    ordinary = [index for index, *_ in standing
                if not gvp.propsworld.WORLD_PROPS[index][6] & gvp.propsworld.FLAG_ALWAYS_VISIBLE]
    if len(ordinary) < 2:
        rw.fail("only props %s of those culled by sight stand in view" % ordinary)
    missing = [index for index, *_ in standing if index not in drawn]
    if missing:
        rw.fail("props %s stand in view but are not drawn" % missing)
    kept = [index for index in behind if index in drawn]
    if kept:
        rw.fail("props %s lie behind the camera but are drawn" % kept)


# Portal records of the ground's path map: the collision gate's two (a
# passage within the map, one record a side) and the pen's west side.
GROUND_PORTALS = 3


# The demo character's walk (tools/worldlib/walkworld.py), which the
# world's game side starts once the file "walk" exists in the run's folder.
def cast_projectile(poll, folder, log_path):
    """Where its walk ends the demo character uses its skill with a
    projectile (castworld.py): the character view launches the effect's
    model toward the target point."""
    from worldlib import castworld, gamedata
    open(os.path.join(folder, "cast"), "w").close()
    line = "Agent view: character %d launched a projectile (model %d, %.2f s)" % (
        gamedata.AGENT, castworld.model_file_id(), castworld.FLIGHT_SECONDS)
    poll("the demo character's projectile", LIMIT, lambda: line in rw.read(log_path))
    if "streak class" in rw.read(log_path):
        rw.fail("a streak class was dropped")


def scripted_fight(poll, folder, log_path):
    """Once asked, the world's scripted fight (fightmsg.py) plays to its end
    beside the start: the client takes the fighter into the agent view on
    its class's model and its every message (items, equipment, events,
    status, the chest, the items' agents) without a dropped one."""
    from worldlib import gamedata, npcworld
    sys.path.insert(0, os.path.join(gvp.SOURCE, "tests", "peers"))
    from tqpeer.scripts import fightmsg
    serve_log = os.path.join(folder, "logs", "serve.log")
    open(os.path.join(folder, "fight"), "w").close()
    poll("the world's scripted fight", LIMIT, lambda: "game fight done" in rw.read(serve_log))
    definition = 0x20000000 + gamedata.NPCS[0][1]
    line = "Agent view: character %d created (definition %08x, player 0), shown" % (fightmsg.FIGHTER, definition)
    model = "Composite: character %d of class %08x has model %d" % (fightmsg.FIGHTER, definition, npcworld.MODEL)
    poll("the fighter in the agent view", LIMIT, lambda: line in rw.read(log_path) and model in rw.read(log_path))
    log = rw.read(log_path)
    if log.count(line) != 1 or "Agent view: character %d destroyed" % fightmsg.FIGHTER in log:
        rw.fail("the agent view did not keep the fighter through its death and resurrection")
    for bad in ("Item message", "Gadget agent", "unknown agent", "equipped unreported item",
                "Char: agent event", "Char: float event", "Char: status", "Char: values for unknown agent"):
        if bad in log:
            rw.fail("the client's log holds \"%s\" during the fight" % bad)
    for bad in ("stopped reading the client's messages", "script failed"):
        if bad in rw.read(serve_log):
            rw.fail("the world's serve.log holds \"%s\"" % bad)
    fight_in_views(poll, log_path)


def fight_in_views(poll, log_path):
    """Each step of the fight reaches the view that shows it, in the
    fight's order: the aura's model, both blows' numbers and hit effects,
    the cutlass on the back and back in hand, the death (the held item
    revealed with its glow and drop sound), the chest, the dropped item's
    glow and sound, and the resurrection."""
    from worldlib import fightworld as fw
    sys.path.insert(0, os.path.join(gvp.SOURCE, "tests", "peers"))
    from tqpeer.scripts import fightmsg
    fighter, held, dropped = fightmsg.FIGHTER, fightmsg.HELD_AGENT, fightmsg.DROPPED_AGENT
    aura, effect, sheathed = fw.aura_file_id(), fw.effect_file_id(), fw.sheathed_model()
    player = r"(\d+)"
    steps = [
        # Asked for twice: the first request loads its model.
        ("the aura shows on the fighter", r"Agent view: character %d wears link kind 1 \(file %d\)" % (fighter, aura)),
        ("the fighter's blow shows its number over the player",
         r"Agent view: character %s shows -[1-9]\d* \(from %d\)" % (player, fighter)),
        ("the fighter's blow shows its hit effect",
         r"Agent view: character \d+ shows effect %d \(file %d, toward \d+\)" % (fw.HIT_EFFECT, effect)),
        ("the player's blow shows its number over the fighter",
         r"Agent view: character %d shows -[1-9]\d* \(from \d+\)" % fighter),
        ("the cutlass goes onto the fighter's back",
         r"Agent view: character %d wears link kind \d+ \(file %d\)" % (fighter, sheathed)),
        ("the cutlass leaves the fighter's back",
         r"Agent view: character %d takes off link kind \d+ \(file %d\)" % (fighter, sheathed)),
        # What it held is revealed as it falls (at once on the ground when
        # the drop model is not there); its death animation follows.
        ("the held item is revealed",
         r"Agent view: item %d (falls|lies on the ground)" % held),
        ("the fighter dies", r"Agent view: character %d dies" % fighter),
        ("the chest opens", r"Agent view: gadget %d opens " % fightmsg.CHEST_AGENT),
        ("the dropped item lies glowing with its drop sound",
         r"Agent view: item %d lies on the ground \(glowing, drop sound %d\)"
         % (dropped, fw.sounds_of(fw.DROPPED[1])[0])),
        ("the fighter is resurrected", r"Agent view: character %d resurrected" % fighter),
    ]
    poll("the fighter's resurrection in its view", LIMIT,
         lambda: re.search(steps[-1][1], rw.read(log_path)) is not None)
    log = rw.read(log_path)
    at = 0
    for what, pattern in steps:
        found = re.compile(pattern).search(log, at)
        if not found:
            rw.fail("%s: no line /%s/ after the fight's earlier steps" % (what, pattern))
        at = found.end()
        if what == "the aura shows on the fighter":
            worn = found.end()
        if what == "the held item is revealed":
            revealed = found.start()
    # Once fallen, the held item lies glowing with its own drop sound.
    lies = r"Agent view: item %d lies on the ground \(glowing, drop sound %d\)" % (held, fw.sounds_of(fw.HELD[1])[0])
    if not re.compile(lies).search(log, revealed):
        rw.fail("the held item lies glowing with its drop sound: no line /%s/ after it was revealed" % lies)
    off = r"Agent view: character %d takes off link kind 1 \(file %d\)" % (fighter, aura)
    if not re.compile(off).search(log, worn):
        rw.fail("the fighter's aura never went off")


def walk_round(poll, folder, log_path):
    """The client's path maps hold the pen's portal pair (the conversion's
    line for each path map), and the client's copy of the demo character
    stands on each point of its walk as the game side checks it: round the
    cliff, through the portal onto the pen's floor (plane 1), along the
    wall the walk slides on, and out again."""
    from worldlib import walkworld
    serve_log = os.path.join(folder, "logs", "serve.log")
    log = rw.read(log_path)
    # Built once: a line for each of the two path maps. The ground holds the
    # collision gate's pair of portal records and the pen's side (the gate's
    # alone would pass a ground without the pen's portal).
    lines = re.findall(r"Path: path map (\d+) built: (\d+) trapezoids, (\d+) portals", log)
    built = dict((int(m), (int(t), int(p))) for m, t, p in lines)
    if len(lines) != 2 or sorted(built) != [0, 1] or built[0][1] < GROUND_PORTALS or built[1][1] != 1:
        rw.fail("the client's path maps are not the ground with the gate's and the pen's portals and the pen's "
                "floor with its portal, built once: %s" % lines)
    open(os.path.join(folder, "walk"), "w").close()
    poll("the demo character's walk", LIMIT, lambda: "game walk done" in rw.read(serve_log))
    checked = re.findall(r"game walk checked (\S+),(\S+) plane (\d+)", rw.read(serve_log))
    wanted = [(float(x), float(y), plane) for x, y, plane, _ in walkworld.WALK[1:]]
    if [(float(x), float(y), int(p)) for x, y, p in checked] != wanted:
        rw.fail("the walk's points checked %s, not %s" % (checked, wanted))
    if not any(p == 1 for _, _, p in wanted) or wanted[-1][2] != 0:
        rw.fail("the walk does not pass the portal and come back")
    # The client's world held the character on every point (plane
    # included), and every position it asked the map about was on it.
    log = rw.read(log_path)
    for bad in ("position out of sync with server", "is not on map", "MapQueryAltitude() invalid params"):
        if bad in log:
            rw.fail("the log holds \"%s\" after the walk" % bad)


# --- the world's characters in the agent view ----------------------
# The character client hands the demo character and the walking NPCs to the
# agent view, which logs each one it takes: shown once the character view
# makes it a view, known by its data until then. Either way every one of
# them is the agent view's, once, and stays while the map is up.
CHARACTER_LINE = r"Agent view: character (\d+) created \(definition ([0-9a-f]{8}), player (\d+)\), (shown|known by its data)"


def world_characters():
    """(agent, definition, player) of the demo character and the NPCs as
    the world's game server creates them (tests/peers/tqpeer/world.py)."""
    wanted = [(gamedata.AGENT, 0x30000000 + gamedata.PLAYER, gamedata.PLAYER)]
    wanted += [(agent, 0x20000000 + npc, 0) for agent, npc, _, _ in gamedata.NPCS]
    return wanted


def characters_in_agent_view(poll, log_path):
    wanted = world_characters()

    def created():
        found = re.findall(CHARACTER_LINE, rw.read(log_path))
        return {(int(a), int(d, 16), int(p)) for a, d, p, _ in found} >= set(wanted)
    poll("the world's characters in the agent view", LIMIT, created)
    log = rw.read(log_path)
    lines = [(int(a), int(d, 16), int(p), how) for a, d, p, how in re.findall(CHARACTER_LINE, log)]
    for agent, definition, player in wanted:
        mine = [how for a, d, p, how in lines if (a, d, p) == (agent, definition, player)]
        if len(mine) != 1:
            rw.fail("the agent view took character %d %d times: %s" % (agent, len(mine), mine))
        if "Agent view: character %d destroyed" % agent in log:
            rw.fail("the agent view lost character %d while the map is up" % agent)
    # The character view shows every one of them.
    states = {how for a, d, p, how in lines if (a, d, p) in wanted}
    if states != {"shown"}:
        rw.fail("the world's characters are not all shown by the character view: %s" % lines)
    if "Character view refused" in log:
        rw.fail("the agent view refused a character")
    # The NPCs stand on their classes' models, which the world names in
    # their definitions (npcworld.py).
    for agent, npc, _, _ in gamedata.NPCS:
        line = "Composite: character %d of class %08x has model %d" % (agent, 0x20000000 + npc,
                                                                        npcworld.model_of(npc))
        poll("NPC %d shown with its class model" % agent, LIMIT, lambda line=line: line in rw.read(log_path))
    log = rw.read(log_path)
    if "Composite: character class" in log:
        rw.fail("a character's class is unknown to the character client")
    # The line names the model the composite asked for; the file must have
    # opened too (the NPCs may come after the map's props were checked).
    for model, _ in npcworld.MODELS.values():
        if "Model: file '%#08x'" % model in log:
            rw.fail("the NPCs' class model %d is not in the client's archive" % model)


# --- the far waymarkers drawn as impostors ------------------------
# The row of waymarkers (tools/worldlib/farprops.py) stands further from the
# stand-in camera than the markers' impostor distance: the game view draws
# each as its impostor, a picture of it rendered once, which the log names
# by the model's id the first time it is drawn so; where one stands
# on the window the picture shows it, not the ground beside it, in the
# colours of its texture.

# The waymarkers' stone texture (surfaces.py) is blue before red.
STONE_BLUE_OVER_RED = surfaces.base_colour(farprops.STONE)[2] - surfaces.base_colour(farprops.STONE)[0]


def far_markers_in_view(width, height):
    """(column, row) of the middle of each marker on the window, past its
    impostor distance."""
    view = gvp.View(width, height)
    top = farprops.CYLINDER[2]
    out = []
    for x, y in farprops.ROW:
        z = gvp.altitude(x, y)
        if numpy.linalg.norm(view.eye - numpy.array([x, y, z])) <= farprops.IMPOSTOR_DISTANCE:
            continue
        if all(view.on_screen((x, y, z - top * f), 12) for f in (0.0, 1.0)):
            out.append(tuple(int(round(c)) for c in view.project((x, y, z - top * 0.2))))
    return out


def far_props_as_impostors(poll, wid, log_path, width, height):
    markers = far_markers_in_view(width, height)
    if not markers:
        rw.fail("no far waymarker stands in the game camera's view past its impostor distance")
    # Archive models go by their base id in the log.
    line = "Model %#08x: drawn as its impostor" % farprops.MARKER
    poll("the far waymarkers drawn as impostors", LIMIT, lambda: line in rw.read(log_path))
    seen = [None]

    def shown():
        picture = rw.screenshot(wid)
        if picture is None or picture.shape != (height, width, 3):
            return False
        seen[0] = picture
        for px, py in markers:
            beside = numpy.unique(picture[py, [px - 24, px - 20, px + 20, px + 24]], axis=0)
            box = picture[py - 1:py + 2, px - 1:px + 2].reshape(-1, 3)
            nearest = numpy.abs(box[:, None, :].astype(int) - beside[None, :, :]).max(axis=2).min(axis=1)
            if int(nearest.max()) <= 24:
                return False
            # The image in its texture's colours, not a white quad or a
            # silhouette drawn without them: the stone's blue outweighs its
            # red.
            if int((box[:, 2].astype(int) - box[:, 0]).max()) <= STONE_BLUE_OVER_RED // 2:
                return False
        return True
    try:
        poll("the far waymarkers showing on the ground", LIMIT, shown)
    except SystemExit:
        if seen[0] is not None:
            for px, py in markers:
                print("marker at (%d, %d): %s beside %s" % (px, py, seen[0][py, px].tolist(),
                                                            seen[0][py, [px - 24, px + 24]].tolist()))
        raise
    print("far waymarkers as impostors at %s" % markers)
# --- end of the far waymarkers --------------------------------------


# --- the smoking post's banner sways, its smoke rises ----------------
# The smoking post (tools/worldlib/smokepost.py) stands right of the pond
# in the game camera's view, against the haze. The global environment's gusting
# wind swings its banner about the arm it hangs from, and its cloud lets
# smoke out of the post's top, which rises. Both are judged from pictures
# taken one after another: the banner's box changes while what lies round
# it does not, and the pale smoke over the post's top stands as a plume
# from the post's top upward and keeps forming anew.

# A pixel changed: its largest channel moved by more than this.
CHANGED = 40
# The banner and the smoke, both of the stone texture in the sun, are pale:
# each channel at least this bright (the grass, the plants, the shore and
# the sky behind them are darker).
PALE = 170
# The banner's box: at least this many pixels are the banner's in one of two
# pictures and not in the other; the ring round it: at most this share
# changed (plants nod in the wind). A banner hanging in still air shimmers
# along its digits and edges as it settles, without moving: 14 such pixels
# at most, where a swaying one makes 120 and more from one frame to the next.
BANNER_CHANGED = 60
# The banner's pixels, its digits included: each channel at least this
# bright (the grass is darker, and so are the plants and the lit clusters).
BANNER_FLOOR = 150
# The breeze nods the grass round the post: 1.4-1.7% of the ring changed
# between frames on a loaded machine; a moved camera or a redrawn picture
# changes most of it.
RING_SHARE = 0.05
RING = 12
# Smoke: at least this many pale pixels over the post's top, which stands
# at least this share of the window's width in from either side.
SMOKE_PIXELS = 60
SMOKE_ROOM = 0.05
# A plume: the lowest tenth of its smoke within this many rows of the box's
# bottom (it leaves the post's top), its highest tenth at least this many
# above it (1-4 and 23-39 seen), in two pictures of three; and in some
# picture this share of the smoke where the first had none (a cloud hanging
# still has none; 0.38 and more seen between neighbouring frames).
SMOKE_FOOT = 8
SMOKE_RISE = 20
SMOKE_ANEW = 0.3
# Pictures taken in a row for the two checks.
EFFECT_PICTURES = 10
EFFECT_LIMIT = 120


def _post_point(view, point):
    from worldlib import propsworld, smokepost
    _, x, y, z, _, code, _, _ = propsworld.WORLD_PROPS[propsworld.SMOKE_POST]
    s = propsworld.scale_of(code)
    assert (x, y) == smokepost.AT
    return view.project((x + s * point[0], y + s * point[1], z + s * point[2]))


def banner_boxes(width, height):
    """(box, ring, smoke): the window's box the banner can reach, on rows
    below where any smoke is (none of it lies under the arm's level); the
    ring round its sides and bottom; the box over the post's top where the
    smoke rises and the banner does not reach."""
    from worldlib import smokepost as sp
    view = gvp.View(width, height)
    reach = sp.BANNER_LENGTH
    corners = [_post_point(view, (x, y, z)) for x in (sp.BANNER_X0 - reach, sp.BANNER_X0 + sp.BANNER_WIDTH + reach)
               for y in (sp.BANNER_Y - reach, sp.BANNER_Y + reach) for z in (sp.ARM_Z, sp.ARM_Z + reach)]
    # The arm's level nearest the camera: smoke rising from the post's top
    # lies above it on the window.
    top = max(_post_point(view, (x, sp.BANNER_Y - reach, sp.ARM_Z))[1]
              for x in (sp.BANNER_X0 - reach, sp.BANNER_X0 + sp.BANNER_WIDTH + reach))
    x0, x1 = int(min(c[0] for c in corners)), int(max(c[0] for c in corners)) + 1
    y1 = int(max(c[1] for c in corners)) + 1
    box = (max(x0, RING), int(top) + 1, min(x1, width - RING), min(y1, height - RING))
    ring = (box[0] - RING, box[1], box[2] + RING, box[3] + RING)
    # The smoke rises from the post's top; the banner blown away from the
    # camera reaches up to the arm's level furthest off on the window.
    ex, ey = _post_point(view, (sp.TOP_MIDDLE[0], sp.TOP_MIDDLE[1], -sp.POST_TOP))
    far = min(_post_point(view, (x, sp.BANNER_Y + reach, sp.ARM_Z))[1]
              for x in (sp.BANNER_X0 - reach, sp.BANNER_X0 + sp.BANNER_WIDTH + reach))
    smoke = (max(0, int(ex) - 90), max(0, int(ey) - 160), min(width, int(ex) + 90), int(min(ey, far)) - 4)
    return box, ring, smoke


def _changed(a, b):
    return numpy.abs(a.astype(int) - b.astype(int)).max(axis=2) > CHANGED


def banner_sways(pictures, box, ring):
    """(True, what) when of some two pictures the later shows the banner's
    outline in its box moved from the earlier, while the ring round it kept
    still; what, from the first picture to each later one. On a loaded
    machine the pictures lie far apart, and the plants round the banner
    nod further between the first and the last than between neighbours."""
    x0, y0, x1, y1 = box
    r0, _, r1, r2 = ring
    outside = numpy.ones((r2 - y0, r1 - r0), bool)
    outside[:y1 - y0, x0 - r0:x1 - r0] = False

    def compare(earlier, later):
        # The banner is pale, the grass and the plants nodding on it are not;
        # only where it moves does a pixel turn from the one to the other.
        a, b = earlier[y0:y1, x0:x1], later[y0:y1, x0:x1]
        inside = int(((a.min(axis=2) >= BANNER_FLOOR) != (b.min(axis=2) >= BANNER_FLOOR)).sum())
        around = float(_changed(earlier[y0:r2, r0:r1], later[y0:r2, r0:r1])[outside].mean())
        return inside, round(around, 4)
    seen = [compare(pictures[0], later) for later in pictures[1:]]
    for i, earlier in enumerate(pictures):
        for later in pictures[i + 1:]:
            inside, around = compare(earlier, later)
            if inside >= BANNER_CHANGED and around <= RING_SHARE:
                return True, seen
    return False, seen


def _smoky(picture, box):
    x0, y0, x1, y1 = box
    return picture[y0:y1, x0:x1].min(axis=2) >= PALE


def smoke_heights(mask):
    """Each smoky pixel's height in rows above the box's bottom, which lies
    just over the post's top."""
    return mask.shape[0] - 1 - numpy.nonzero(mask)[0]


def smoke_rises(pictures, box):
    """(True, seen) when the smoke forms a plume over the post: in most
    pictures it leaves the post's top and reaches well above it, and it
    forms anew rather than hanging still. The plume's shape does not depend
    on how far apart the pictures are taken (on a loaded machine a
    particle of one picture has died by the next); seen, per picture, its
    smoky pixels, the heights of its lowest and highest tenth, and its share
    of smoke where the first picture had none."""
    masks = [_smoky(p, box) for p in pictures]
    seen, plumes = [], 0
    for mask in masks:
        heights = smoke_heights(mask)
        pixels = int(heights.size)
        anew = round(float((mask & ~masks[0]).sum()) / max(1, pixels), 2)
        if pixels < SMOKE_PIXELS:
            seen.append((pixels, None, None, anew))
            continue
        low, high = (int(v) for v in numpy.percentile(heights, [10, 90]))
        seen.append((pixels, low, high, anew))
        plumes += low <= SMOKE_FOOT and high >= SMOKE_RISE
    # A picture of a few specks is all new: only smoke enough to judge counts.
    renewed = any(s[0] >= SMOKE_PIXELS and s[3] >= SMOKE_ANEW for s in seen[1:])
    return len(masks) >= 3 and 3 * plumes >= 2 * len(masks) and renewed, seen


def post_in_view(width, height):
    """(inside, where): inside when the post's top (where the smoke leaves
    it, with room for the smoke beside it), its foot and its banner at rest
    lie in the window; where, the window places they fall on. A box clipped
    to nothing, or reversed by the window's edge, would look at pixels not
    the post's."""
    from worldlib import smokepost as sp
    view = gvp.View(width, height)
    top = _post_point(view, (sp.TOP_MIDDLE[0], sp.TOP_MIDDLE[1], -sp.POST_TOP))
    foot = _post_point(view, (0, 0, 0))
    rest = [_post_point(view, (x, sp.BANNER_Y, z)) for x in (sp.BANNER_X0, sp.BANNER_X0 + sp.BANNER_WIDTH)
            for z in (sp.ARM_Z, sp.ARM_Z + sp.BANNER_LENGTH)]

    def place(p):
        return p and (int(p[0]), int(p[1]))
    where = "top at %s, foot at %s, banner's corners at %s" % (place(top), place(foot), [place(p) for p in rest])
    # Behind the eye a point has no place on the window.
    if None in [top, foot] + rest:
        return False, where
    room = SMOKE_ROOM * width
    inside = room <= top[0] < width - room and room <= top[1] < height and \
        all(0 <= x < width and 0 <= y < height for x, y in rest + [foot])
    return inside, where


def banner_and_smoke(poll, wid, folder, width, height):
    inside, where = post_in_view(width, height)
    if not inside:
        rw.fail("the smoking post stands outside the game view's window (%s): move smokepost.AT into view" % where)
    box, ring, smoke = banner_boxes(width, height)
    x0, y0, x1, y1 = box
    assert x1 - x0 > 40 and y1 - y0 > 20, box
    # The smoke's box on the window, not clamped onto whatever else is there.
    sx0, sy0, sx1, sy1 = smoke
    assert 0 <= sx0 < sx1 <= width and 0 <= sy0 < sy1 <= height, smoke
    first = [None]

    def smoking():
        picture = rw.screenshot(wid)
        if picture is None or picture.shape != (height, width, 3):
            return False
        first[0] = picture
        return int(_smoky(picture, smoke).sum()) >= SMOKE_PIXELS
    try:
        poll("smoke over the smoking post", EFFECT_LIMIT, smoking)
    except SystemExit:
        if first[0] is not None and os.environ.get("TQ_KEEP"):
            numpy.save(os.path.join(folder, "smoke.npy"), first[0])
        raise
    # Pictures of frames one after another: the window is read faster than
    # the client draws, so a picture like the last is the same frame again.
    pictures = [first[0]]

    def next_frame():
        picture = rw.screenshot(wid)
        if picture is not None and picture.shape == (height, width, 3) and \
                numpy.any(picture != pictures[-1]):
            pictures.append(picture)
        return len(pictures) >= EFFECT_PICTURES
    poll("%d frames of the game view" % EFFECT_PICTURES, EFFECT_LIMIT, next_frame)
    if os.environ.get("TQ_KEEP"):
        numpy.save(os.path.join(folder, "effects.npy"), numpy.array(pictures, numpy.uint8))
    swayed, seen = banner_sways(pictures, box, ring)
    print("banner box %s: changed pixels and the ring's changed share from the first picture: %s" % (box, seen))
    if not swayed:
        rw.fail("the smoking post's banner does not sway in its box %s (changed, ring's share): %s" % (box, seen))
    rose, seen = smoke_rises(pictures, smoke)
    print("smoke box %s: per picture (pixels, lowest and highest tenth's rows up, share not in the first): %s"
          % (smoke, seen))
    if not rose:
        rw.fail("the smoke over the smoking post does not rise in its box %s (pixels, low, high, new share): %s"
                % (smoke, seen))
# --- end of the banner and smoke -------------------------------------


def dyed(pixels, dyes):
    """Per pixel (RGB rows), whether it shows one of the character's DYES
    lit (login_picture.stage_character_wrong's measure)."""
    pixels = pixels.reshape(-1, 3).astype(float)
    out = numpy.zeros(len(pixels), bool)
    for _, rgb in dyes:
        k = numpy.clip(pixels @ rgb / max(float(rgb @ rgb), 1.0), *lgp.DYE_FACTORS)
        out |= numpy.abs(pixels - k[:, None] * rgb).max(axis=1) <= lgp.DYE_TOLERANCE
    return out


def dialog_left(band, sky, dyes):
    """The pixels of the account field's BAND (RGB) that show neither the
    stage's SKY nor the chosen character: something of the login dialog.
    The character comes onto character select's stage before the band, as
    soon as its model is in, often before the dialog's fade is seen: only
    its own dyes may stand in for the sky."""
    band = band.reshape(-1, 3)
    # The stage's tinted lights shift a dye's shade: its hue counts too.
    hue = rl.dye_mask(band.reshape(1, -1, 3), dyes).reshape(-1)
    return ~((numpy.abs(band - sky).max(axis=1) <= 40) | dyed(band, dyes) | hue)


# --- an NPC walking past in front of the demo character ----------------
# Pixels that differ from the still picture by more than this in a channel.
PASS_CHANGE = 40
# And lie this close in each channel to the passer's skin colour (its class
# is the first NPC's, npcworld.SKINS); the sky between swaying grass is not.
PASS_SKIN = 30
# A frame shows the passer where at least this many such pixels lie in the
# route's box, away from the demo character and what moved in the still.
PASS_PIXELS = 150
# Frames showing it, and how far (window columns) their middles must spread.
PASS_FRAMES = 4
PASS_SPREAD = 300
PASS_LIMIT = 30
# Clicks tried, each where the passer stood in the last two pictures (its
# middle moved at most PASS_STILL columns).
PASS_CLICKS = 5
PASS_STILL = 6
# The share of the route's width from either end where it rests.
PASS_END = 0.2
SELECTED = re.compile(r"Game view: agent (\d+) selected")


def _passmsg():
    """The world's passer (tests/peers/tqpeer/scripts/passmsg.py)."""
    sys.path.insert(0, os.path.join(gvp.SOURCE, "tests", "peers"))
    from tqpeer.scripts import passmsg
    return passmsg


def _window_box(view, points, width, height):
    seen = [p for p in (view.project(q) for q in points) if p is not None]
    if not seen:
        return None
    xs, ys = [p[0] for p in seen], [p[1] for p in seen]
    x0, x1 = max(int(min(xs)), 0), min(int(max(xs)) + 1, width)
    y0, y1 = max(int(min(ys)), 0), min(int(max(ys)) + 1, height)
    return (x0, y0, x1, y1) if x0 < x1 and y0 < y1 else None


def passer_boxes(width, height, start=gamedata.START):
    """(route, character): the window's box over the passer's route from its
    feet to above its head, 20 units either side of the line, and the demo
    character's box (45 units either side, 30 under its feet to 150 over)."""
    view = gvp.View(width, height)
    route = []
    for x, y in _passmsg().route(start):
        for dx in (-20.0, 20.0):
            for dy in (-20.0, 20.0):
                ground = gvp.altitude(x + dx, y + dy)
                route += [(x + dx, y + dy, ground + 10.0), (x + dx, y + dy, ground - 110.0)]
    sx, sy = start
    ground = gvp.altitude(sx, sy)
    character = [(sx + dx, sy, ground - h) for dx in (-45.0, 45.0) for h in (-30.0, 150.0)]
    return _window_box(view, route, width, height), _window_box(view, character, width, height)


def beside_point(at, route):
    """Where a click misses the passer standing at AT: on its row, near the
    route's other end."""
    x0, _, x1, _ = route
    return (x1 - 40 if at[0] < (x0 + x1) // 2 else x0 + 40, at[1])


def npc_walks_past(poll, wid, folder, width, height):
    """Once asked (pass_when), the world's passer walks to and fro in front
    of the demo character: over its route the window's pixels change from
    the still picture to its skin's colour, in a body whose middle moves
    across the view."""
    route, character = passer_boxes(width, height)
    if route is None:
        rw.fail("the passer's route lies outside the game view's window")
    x0, y0, x1, y1 = route
    mask = numpy.zeros((height, width), bool)
    mask[y0:y1, x0:x1] = True
    if character is not None:
        cx0, cy0, cx1, cy1 = character
        mask[cy0:cy1, cx0:cx1] = False
    stills = []

    def still():
        picture = rw.screenshot(wid)
        if picture is not None and picture.shape == (height, width, 3) and \
                (not stills or numpy.any(picture != stills[-1])):
            stills.append(picture.astype(numpy.int16))
        return len(stills) >= 3
    poll("still pictures of the start", LIMIT, still)
    # What moves without the passer (plants, the character's idle) is not it.
    for a in stills[1:]:
        mask &= numpy.abs(a - stills[0]).max(axis=2) <= PASS_CHANGE
    serve_log = os.path.join(folder, "logs", "serve.log")
    open(os.path.join(folder, "pass"), "w").close()
    poll("the passer set out", LIMIT, lambda: "game passer walks" in rw.read(serve_log))
    skin = numpy.array(npcworld.SKINS[gamedata.NPCS[0][1]][1], numpy.int16)
    seen = []
    last = [None]
    at = [None]
    # Every picture judged, kept for a look only when asked (4 MB each).
    keep = bool(os.environ.get("TQ_KEEP"))
    kept = [stills[0].astype(numpy.uint8)] if keep else []
    drawn = [0]

    def walking():
        picture = rw.screenshot(wid)
        if picture is None or picture.shape != (height, width, 3) or \
                (last[0] is not None and not numpy.any(picture != last[0])):
            return False
        last[0] = picture
        drawn[0] += 1
        if keep:
            kept.append(picture)
        shown = picture.astype(numpy.int16)
        changed = (numpy.abs(shown - stills[0]).max(axis=2) > PASS_CHANGE) & mask & \
            (numpy.abs(shown - skin).max(axis=2) <= PASS_SKIN)
        count = int(changed.sum())
        if count >= PASS_PIXELS:
            rows, columns = numpy.nonzero(changed)
            seen.append((count, int(columns.mean())))
            at[0] = (int(numpy.median(columns)), int(numpy.median(rows)))
        middles = [m for _, m in seen]
        return len(seen) >= PASS_FRAMES and max(middles) - min(middles) >= PASS_SPREAD
    try:
        poll("the NPC walking past in front of the demo character", PASS_LIMIT, walking)
    finally:
        if keep:
            numpy.save(os.path.join(folder, "passer.npy"), numpy.array(kept, numpy.uint8))
        print("passer box %s (character %s, %d pixels judged): frames with its body (pixels, middle "
              "column): %s" % (route, character, int(mask.sum()), seen))
    # A click on the passer while it stands at an end of its route (it
    # walks about 200 columns a second, faster than a slow machine turns a
    # picture into a click) selects it; then, at once, a click on the ground
    # at the route's other end, where nobody stands yet, selects nothing.
    # That click comes last, since it walks the demo character there (the
    # pictures judged here are of the camera at the start), and it goes by
    # where the passer was clicked rather than by finding it standing again,
    # which the pictures of the selected passer do not show reliably.
    log = os.path.join(folder, "logs", "Tq.log")
    line = "Game view: agent %d selected" % _passmsg().PASSER
    clicks = []
    beside = []

    def click(column, row):
        # The pointer then rests on the sky: a character under it is drawn
        # in the hover's tint, which is not its skin's colour.
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(column), str(row), "click", "1",
                        "mousemove", "--window", wid, str(width // 2), str(height // 10)],
                       capture_output=True)
    after = []

    def handled():
        # The client takes its input before it draws: the second picture
        # drawn after the one shown at the click comes from a turn that
        # began after the click.
        picture = rw.screenshot(wid)
        if picture is not None and (not after or numpy.any(picture != after[-1])):
            after.append(picture)
        return len(after) >= 3

    def standing():
        """The passer's place when it stood still between two pictures
        drawn, else None."""
        here, pictures = at[0], drawn[0]
        at[0] = None
        walking()
        if drawn[0] == pictures:
            # Nothing drawn since: nothing learnt.
            at[0] = here
            return None
        if at[0] is None or here is None or abs(at[0][0] - here[0]) > PASS_STILL:
            return None
        return at[0]

    def selected():
        if line in rw.read(log):
            return True
        place = standing()
        # Only where it rests: two pictures of a slow client can show it at
        # one place mid-route, and a click that misses it walks the demo
        # character away from the pictures judged here.
        if place is not None and min(place[0] - x0, x1 - place[0]) > (x1 - x0) * PASS_END:
            place = None
        if place is not None and len(clicks) < PASS_CLICKS:
            clicks.append(place)
            click(*place)
        return False

    def clicked_beside():
        place = clicks[-1]
        beside.append(beside_point(place, route))
        before = len(SELECTED.findall(rw.read(log)))
        click(*beside[0])
        poll("the click beside the passer handled", LIMIT, handled)
        if len(SELECTED.findall(rw.read(log))) != before:
            rw.fail("a click on the ground at %s, away from the passer at %s, selected %s" % (
                beside[0], place, SELECTED.findall(rw.read(log))[before:]))
    try:
        poll("the passer selected by a click on it", PASS_LIMIT, selected)
        clicked_beside()
    finally:
        print("clicks on the passer at %s, beside it at %s" % (clicks, beside))
    # Each click on it selects it at most once, and nothing else is.
    chosen = SELECTED.findall(rw.read(log))
    if set(chosen) != {str(_passmsg().PASSER)} or len(chosen) > len(clicks):
        rw.fail("%d clicks on the passer and one beside it selected agents %s" % (len(clicks), chosen))

# --- end of the NPC walking past ----------------------------------------


def run(tq, folder):
    process = rw.start(tq, folder, [])
    log_path = os.path.join(folder, "logs", "Tq.log")
    poll = rw.live_poll(process)
    try:
        wid, (width, height) = poll("the game window", LIMIT, rw.mapped_window)
        with open(os.path.join(folder, "world", "accounts.txt"), encoding="utf-8") as f:
            email, password, names = f.readline().split(" ", 2)
        names = names.strip().split(",")
        # The first window the client maps may be gone by now: the device makes
        # its own as it starts. The pointer is moved off the dialog in the one
        # that shows the login screen.
        rested = [None]
        expected = [None]

        def login_shown():
            nonlocal wid, width, height
            found = rw.mapped_window_rested(rested)
            if not found:
                return False
            wid, (width, height) = found
            expected[0] = rw.compose(width, height)
            return rw.matches(rw.screenshot(wid), expected[0])
        poll("the login screen", LIMIT, login_shown)
        before = rw.screenshot(wid)
        buttons = rl.select_buttons(width, height)
        # Where character select's buttons go the login screen shows its
        # stage's ground, nothing of its own.
        ground = rw.stage_colours(before, expected[0])
        for x0, y0, x1, y1 in buttons:
            if ground is None or int(numpy.abs(before[y0:y1, x0:x1] - ground[1]).max()) > rw.TOLERANCE:
                rw.fail("the login screen draws where character select's buttons go")

        rl.log_in(wid, width, height, email, password)
        poll("character select listing %s" % ", ".join(names), LIMIT,
                lambda: all("Character select: lists %s" % n in rw.read(log_path) for n in names))

        selected = [None]

        def select_shown():
            picture = rw.screenshot(wid)
            selected[0] = picture
            return picture is not None and picture.shape == before.shape and \
                all(int(numpy.abs(picture[y0:y1, x0:x1] - before[y0:y1, x0:x1]).max()) > 40
                    for x0, y0, x1, y1 in buttons)
        poll("character select's buttons", LIMIT, select_shown)
        # Nothing of the login dialog stays behind character select once it
        # has faded: along its account field, above the stage's horizon, the
        # picture is the stage's sky again, as around the dialog at login.
        fx, fy = rl.field_centres(width, height)["EditAccount"]
        band = (slice(fy - 2, fy + 3), slice(fx - 100, fx + 100))
        sky = ground[0]

        sys.path.insert(0, os.path.join(rw.TOOLS, "..", "tests", "peers"))
        from tqpeer import charsummary
        from tqpeer.scripts import charmsg
        summaries = charsummary.demo_summaries(charmsg.read_game(os.path.join(folder, "world")), names)
        dyes = lgp.character_dyes(charsummary.unpack(summaries[names[0]])[0]["word0"])
        # The login screen's own dialog must not pass for gone.
        if not dialog_left(before[band], sky, dyes).any():
            rw.fail("the login dialog along the account field passes for the sky or the character")
        gone = [None]

        def login_gone():
            gone[0] = rw.screenshot(wid)
            return gone[0] is not None and gone[0].shape == before.shape and \
                not dialog_left(gone[0][band], sky, dyes).any()
        try:
            poll("the login dialog gone from behind character select", LIMIT, login_gone)
        except SystemExit:
            shown = gone[0]
            if shown is not None and shown.shape == before.shape:
                left = dialog_left(shown[band], sky, dyes)
                print("the account field's band (rows %d-%d, columns %d-%d): %d pixels neither the sky %s nor the "
                      "character's dyes, such as %s" % (band[0].start, band[0].stop, band[1].start, band[1].stop,
                                                        int(left.sum()), sky.tolist(),
                                                        shown[band].reshape(-1, 3)[left][:4].tolist()))
            if shown is not None and os.environ.get("TQ_KEEP"):
                numpy.save(os.path.join(folder, "login_gone.npy"), shown)
            rw.describe(shown, expected[0])
            raise

        x0, y0, x1, y1 = rl.play_button(width, height)
        subprocess.run(["xdotool", "mousemove", "--window", wid, str((x0 + x1) // 2), str((y0 + y1) // 2),
                        "click", "1"], capture_output=True)
        steps = [
            ("the loading screen", "Game frame: the loading screen opens"),
            ("the map taken", "Mission ready (143) on map"),
            ("the game view", "Game frame: the game view replaces the pregame"),
        ]
        poll(steps[0][0], LIMIT, lambda: steps[0][1] in rw.read(log_path))
        # The loading screen, held by the map's slowed file until seen: the
        # picture of the map it names in the log, the character's.
        found = re.search(r"Loading screen: map (\d+),", rw.read(log_path))
        if not found:
            rw.fail("the loading screen names no map")
        # The travel goes where the demo character last was.
        if int(found.group(1)) != gamedata.MAP:
            rw.fail("the loading screen shows map %s, not the character's map %d" % (found.group(1), gamedata.MAP))
        loading = lp.compose(width, height, int(found.group(1)))
        matched = [None]

        def loading_shown():
            matched[0] = rw.screenshot(wid)
            return lp.matches(matched[0], loading, rw.TOLERANCE)
        try:
            poll("the loading screen as composed", LIMIT, loading_shown)
        except SystemExit:
            # The last screen polled: the client may have gone on since.
            shown = matched[0] if matched[0] is not None else rw.screenshot(wid)
            if os.environ.get("TQ_KEEP"):
                numpy.save(os.path.join(os.environ["TQ_KEEP"], "loading.npy"), shown)
            lp.describe(shown, loading, rw.TOLERANCE)
            raise
        # The same screen with its bar's text drawn wrongly must not pass.
        wrong = lp.wrong_bars_passing(matched[0], loading, rw.TOLERANCE)
        if wrong:
            rw.fail("the loading screen passes with its bar's text drawn wrongly: %s" % ", ".join(wrong))
        open(os.path.join(folder, "release"), "w").close()
        for what, line in steps[1:]:
            poll(what, LIMIT, lambda: line in rw.read(log_path))
        log = rw.read(log_path)
        # The map's conversion builds the sight tree once, the house's
        # solid in it.
        built = re.findall(r"Sight: tree built, placements: (\d+)", log)
        if len(built) != 1 or int(built[0]) < 1:
            rw.fail("the log holds the sight tree built %d times, placements %s" % (len(built), built))
        # The map's props find their models (and the collision data made
        # from them) in the archive.
        for bad in ("position outside the world", "unknown agent", "Prop FileExists", "Model: collision data"):
            if bad in log:
                rw.fail("the log holds \"%s\"" % bad)
        # Every model the map's manifest brought opens. The gadgets' and
        # items' files are not in it yet, and their views may ask for them
        # first: those may be missing, nothing else.
        from worldlib import content
        held = {base + content.FILE_ID_OFFSET for base in content.WORLD_MAP["map_manifest"]}
        for name in re.findall(r"Model: file '([^']*)'", log):
            if not re.fullmatch(r"0x[0-9a-f]+", name) or int(name, 16) in held:
                rw.fail("the log holds \"Model: file '%s'\"" % name)

        # Where character select's buttons were the world shows now.
        def select_gone():
            picture = rw.screenshot(wid)
            return picture is not None and picture.shape == before.shape and \
                all(float(numpy.abs(picture[y0:y1, x0:x1] - selected[0][y0:y1, x0:x1]).mean()) > 20
                    for x0, y0, x1, y1 in buttons)
        poll("character select gone from the picture", LIMIT, select_gone)

        # The 3D world fills the band: before the game view drew it the frame
        # was cleared black there. The ground, the sky and the haze of the
        # map's global environment (the character starts outside its local
        # ones) may each show; no pixel stays black.
        x, y = gamedata.START
        assert not (-2560 <= x <= -1024 and -1024 <= y <= 512) and (x - 1536) ** 2 + (y - 1536) ** 2 > 1024 ** 2
        x0, y0, x1, y1 = sky_band(width, height)
        seen = [None]

        def world_shown():
            picture = rw.screenshot(wid)
            if picture is None:
                return False
            seen[0] = picture[y0:y1, x0:x1]
            return int(seen[0].max(axis=2).min()) > 16
        try:
            poll("the world in the game view", LIMIT, world_shown)
        except SystemExit:
            if seen[0] is not None:
                colours, counts = numpy.unique(seen[0].reshape(-1, 3), axis=0, return_counts=True)
                print("band's colours:", [(tuple(int(v) for v in c), int(n))
                                          for c, n in sorted(zip(colours, counts), key=lambda p: -p[1])[:5]])
            raise
        standing = props_in_haze(poll, wid, width, height)
        props_culled(log_path, width, height, standing)
        far_props_as_impostors(poll, wid, log_path, width, height)
        banner_and_smoke(poll, wid, folder, width, height)
        # The ground near the start shows the world's tiles, lit.
        ground = rw.poll_picture(poll, wid, "the ground showing the lit tiles", LIMIT,
                                 lambda p: ground_shows_tiles(p, width, height), os.path.join(folder, "ground.npy"))
        # The same ground, lit by the world's sun: not its tiles' own colours.
        ok, why = ground_is_lit(ground, width, height)
        if not ok:
            if os.environ.get("TQ_KEEP"):
                numpy.save(os.path.join(folder, "ground.npy"), ground)
            rw.fail("the ground is not lit by the world's sun: " + why)

        # Plants grow on the ground around the start.
        rw.poll_picture(poll, wid, "the ground cover around the start", LIMIT,
                        lambda p: ground_cover_shown(p, width, height), os.path.join(folder, "cover.npy"))

        # The sky over the horizon shows the world's sky texture and over it
        # the cloud layer, the pond its water; the map's ambient sounds
        # started.
        rw.poll_picture(poll, wid, "the sky over the horizon", LIMIT, lambda p: sv.sky_shown(p, width, height),
                        os.path.join(folder, "sky.npy"))
        rw.poll_picture(poll, wid, "the cloud layer over the sky", LIMIT, lambda p: sv.cloud_shown(p, width, height),
                        os.path.join(folder, "clouds.npy"), always=True)
        rw.poll_picture(poll, wid, "the pond's water", LIMIT, lambda p: sv.pond_shown(p, width, height),
                        os.path.join(folder, "pond.npy"))
        poll("the map's sounds started", LIMIT, lambda: not sv.missing_sounds(rw.read(log_path)))
        # The pond mirrors the tree on its far shore.
        rw.poll_picture(poll, wid, "the pond mirroring its tree", LIMIT, lambda p: sv.mirror_shown(p, width, height),
                        os.path.join(folder, "mirror.npy"), always=True)
        # The foam along the pond's shore: a bright rim on the water.
        rw.poll_picture(poll, wid, "the foam along the pond's shore", LIMIT, lambda p: sv.rim_shown(p, width, height),
                        os.path.join(folder, "rim.npy"), always=True)
        # The demo character stands on the hills at its start, before the
        # server first moves it.
        skin = demo_skin(folder, names[0])
        rw.poll_picture(poll, wid, "the demo character standing on the ground", LIMIT,
                        lambda p: character_drawn(p, width, height, skin), os.path.join(folder, "character.npy"),
                        always=True)
        characters_in_agent_view(poll, log_path)
        npc_walks_past(poll, wid, folder, width, height)
        walk_round(poll, folder, log_path)
        cast_projectile(poll, folder, log_path)
        scripted_fight(poll, folder, log_path)
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")
    # The world sent the player's flags once the map was entered; on them
    # the client checks the path maps it built against the map's stored
    # checksum (tools/worldlib/pathworld.py), the whole run logged by now.
    if "game sent 365" not in rw.read(os.path.join(folder, "logs", "serve.log")):
        rw.fail("the world did not send the player's flags")
    if "Client pathing data out of sync" in rw.read(log_path):
        rw.fail("the client's path maps are out of step with the world's checksum")
    # The world's arrival cut-scene (tests/peers/tqpeer/scripts/cinemsg.py)
    # took the game view's camera from the start and gave it back.
    log = rw.read(log_path)
    for line in ("Game view: a cut-scene holds the camera", "Game view: the cut-scene gave the camera back"):
        if line not in log:
            rw.fail("the game view's log lacks %r" % line)
    if "Cinematic camera: no game camera to capture" in log:
        rw.fail("the cut-scene found no game camera to start from")


def main(argv):
    def run_held(tq, folder):
        # One of the map's files comes slowly and its last piece waits for
        # the test, so the loading screen stays until it was looked at. Not
        # a terrain tile: start-up fetches those with the map file they
        # belong to.
        os.environ["TQ_RUN_SERVE_ARGS"] = "--file-rate %d --slow-file %d --release-file %s" % (
            HELD_RATE, fightworld.CHEST_MODEL, os.path.join(folder, "release"))
        # The demo character walks once the test asks (walk_round).
        os.environ["TQ_RUN_SERVE_ARGS"] += " --game walk_when=%s" % os.path.join(folder, "walk")
        # And uses its skill with a projectile once asked (cast_projectile).
        os.environ["TQ_RUN_SERVE_ARGS"] += " --game cast_when=%s" % os.path.join(folder, "cast")
        # An NPC walks past once asked (npc_walks_past).
        os.environ["TQ_RUN_SERVE_ARGS"] += " --game pass_when=%s" % os.path.join(folder, "pass")
        # And the world's scripted fight once asked (scripted_fight).
        os.environ["TQ_RUN_SERVE_ARGS"] += " --game fight_when=%s" % os.path.join(folder, "fight")
        run(tq, folder)
    return rw.main_in_folder(argv, __doc__, "tq-run-play-", run_held)

if __name__ == "__main__":
    sys.exit(main(sys.argv))

