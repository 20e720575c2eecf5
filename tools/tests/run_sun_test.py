#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), the player looking at the
world's sun: logged in with the demo account and arrived in the world (the
arrival's cut-scene over), the player zooms the game camera in with the
wheel and, holding the right button, drags it round to the west and up.
Where the world's sun stands for the camera the drag left (the global
environment's sun angle: west, 45 degrees up) the sky shows the sun's
disc in its texture's colour, under the cloud layer; the sky round it,
beyond the disc's glow, does not.

    run_sun_test.py TQ    TQ: the client program to run

Then the player zooms out and levels the camera, still looking west: the
demo character, seen from its side, is wider than a strip (its picture's
box, in its skin's and hair's colours, at least SIDE_SHARE as wide as it
is high). Last the camera turns back north and stays low, looking level
over the ground: no plant floats, no run of the plants' leaf colour ends
over the sky.

Everything is polled, never waited for by a fixed time. TQ_KEEP=1 keeps
the run's folder (logs, world, the last pictures as sun.npy, side.npy and
low.npy).
"""

import math
import os
import re
import signal
import subprocess
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_login_test as rl  # noqa: E402
import run_play_test as rp  # noqa: E402
import run_window_test as rw  # noqa: E402
import gameview_picture as gvp  # noqa: E402
import skywater_view as sv  # noqa: E402
from worldlib import envwriter, gamedata, humanoid, mapwriter, skyart  # noqa: E402

LIMIT = 240
# The camera settles within a second or two of the drag.
SUN_LIMIT = 90

# The camera turns by this many radians per unit of the drag (the view's
# root units are the window's pixels here) at the default rotation speed.
TURN_PER_UNIT = 0.0013962634
# The wheel's notches in: from the camera's 400 down to its least distance,
# where it looks past the character without asking the ground.
NOTCHES = 5
NEAREST = 25.0
# The drag: a quarter turn to the left (north to west) and up to this
# pitch (looking up), in steps of the mouse.
PITCH = -0.55
STROKES = 5
STEPS = 6
# What the camera logs when the button goes up; how near west and how far
# up the drag must have turned it (the pointer's motion reaches the program
# scaled by the system's pointer settings).
LOOKED = re.compile(r"Camera: look released, yaw (\S+), pitch (\S+), distance (\S+)")
WEST = 0.35
UP = 0.3

# The world's sun: the global environment's sun angle (envwriter.world_chunk)
# as the client turns it into the light's direction, z down; the sun stands
# against it.
SUN_ANGLE = 32 * 2 * math.pi / 256
# The sun is drawn under the cloud layer: where the layer lies over it,
# the sun's texture shows through as far as the sky's would, so that the
# sun's middle differs from the sky round it along the sun's colour less
# the sky's. SUN_INNER of its half size round its middle (inside the
# texture's disc, skyart.SUN_DISC), the sky from SUN_OUTSIDE to twice that
# (beyond the glow); their medians differ by SUN_MOVE at least, and mostly
# along that direction (SUN_COSINE).
SUN_INNER = 0.3
SUN_OUTSIDE = 1.6
SUN_MOVE = 4.0
SUN_COSINE = 0.8


def sun_colour():
    """The sun's disc's colour as its format keeps it, red, green, blue."""
    return numpy.array(skyart.settled(envwriter.WORLD_SKY_TEXTURES[2]), float)


def sun_place(width, height, yaw, pitch):
    """(column, row, radius in pixels) of the sun's disc for a camera
    looking along yaw and pitch: the sky keeps the eye at its middle, so
    only the view's turn matters."""
    view = gvp.View(width, height, yaw=yaw, pitch=pitch, distance=NEAREST)
    light = numpy.array([math.cos(SUN_ANGLE), 0.0, math.sin(SUN_ANGLE)])
    centre = view.project(view.eye - light * 1e5)
    if centre is None:
        return None
    # The quad's half size: the sky's sun size (32 of 255) of 25000, at the
    # dome's distance.
    half = math.atan(32 / 255 * 25000 / 33941)
    return centre[0], centre[1], height / 2 / view.tan_y * math.tan(half)


def sun_shown(picture, place):
    """(True, why) when the middle of the sun's square differs from the
    sky round it as the sun's colour differs from the sky's, else (False,
    why)."""
    height, width = picture.shape[:2]
    cx, cy, r = place
    rows, cols = numpy.mgrid[0:height, 0:width]
    square = numpy.maximum(numpy.abs(cols - cx), numpy.abs(rows - cy))
    inner = picture[square <= SUN_INNER * r].reshape(-1, 3).astype(float)
    ring = picture[(square >= SUN_OUTSIDE * r) & (square <= 2 * SUN_OUTSIDE * r)].reshape(-1, 3).astype(float)
    if len(inner) < 100 or len(ring) < 100:
        return False, "the sun's square (%d, %d, half size %d) is not on the window" % (cx, cy, r)
    towards = sun_colour() - sv.sky_colour()
    moved = numpy.median(inner, axis=0) - numpy.median(ring, axis=0)
    along = float(moved @ towards) / float(numpy.linalg.norm(towards))
    cosine = along / max(float(numpy.linalg.norm(moved)), 1e-9)
    why = "sun at (%d, %d) half size %d: its middle %s, the sky round it %s: %.1f towards the sun's colour " \
        "(cosine %.2f)" % (cx, cy, r, numpy.median(inner, axis=0).tolist(), numpy.median(ring, axis=0).tolist(),
                           along, cosine)
    return along >= SUN_MOVE and cosine >= SUN_COSINE, why


# The side view: the distance the wheel takes the camera out to from the
# nearest (a notch at a time: there the first notches free the
# first-person lock), the pitch the camera levels to (a little below the
# horizon) and the least share of its
# height the character's picture is wide. From the side the humanoid's
# body, coat and hat are a third of its height across; the flat slab it
# once was showed a twentieth.
SIDE_DISTANCE = 120.0
LEVEL_PITCH = 0.05
SIDE_SHARE = 0.25
# A pixel of the character: its chromaticity within this of its skin's or
# hair's dye (rp.skin_share's test), reddest first.
FIGURE_TOLERANCE = 0.06
# The low camera looking north over the ground from its default distance:
# the pitch, the distance it zooms out to; the rows of sky under the end of
# a run of leaf colour that make it float, and the columns that may show
# one (a leaf's edge antialiased against the sky).
LOW_PITCH = -0.02
LOW_DISTANCE = 380.0
FLOAT_MARGIN = 4
FLOAT_COLUMNS = 3
SKY_BLUE = 40


def drag(wid, log_path, poll, turn, pitch_from, pitch_to, strokes=STROKES):
    """Turns the camera by TURN (radians, left positive) and from one pitch
    to another with the look button, in strokes; answers the camera's
    (yaw, pitch, distance) when the button went up."""
    width_height = rw.geometry(wid)
    cx, cy = width_height[0] // 2, width_height[1] // 2
    dx = -round(turn / TURN_PER_UNIT)
    dy = round((pitch_from - pitch_to) / TURN_PER_UNIT)
    before = len(LOOKED.findall(rw.read(log_path)))
    held = rw.read(log_path).count("Camera: look held")
    for stroke in range(strokes):
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(cx), str(cy), "mousedown", "3"],
                       capture_output=True)
        poll("the camera held by the look button", LIMIT,
             lambda: rw.read(log_path).count("Camera: look held") > held + stroke)
        for i in range(STEPS):
            n, k = stroke * STEPS + i, strokes * STEPS
            subprocess.run(["xdotool", "mousemove_relative", "--", str(dx * (n + 1) // k - dx * n // k),
                            str(-(dy * (n + 1) // k - dy * n // k))], capture_output=True)
        subprocess.run(["xdotool", "mouseup", "3"], capture_output=True)
        poll("the look button let go", LIMIT, lambda: len(LOOKED.findall(rw.read(log_path))) > before + stroke)
    return tuple(float(v) for v in LOOKED.findall(rw.read(log_path))[-1])


def figure_mask(picture, dyes):
    """The pixels whose chromaticity keeps one of the dyes' (and whose
    channels fall red, green, blue as theirs do)."""
    p = picture.astype(float)
    sums = numpy.maximum(p.sum(axis=2, keepdims=True), 1.0)
    tone = (p[:, :, 0] > p[:, :, 1]) & (p[:, :, 1] > p[:, :, 2])
    mask = numpy.zeros(p.shape[:2], bool)
    for dye in dyes:
        dye = numpy.asarray(dye, float)
        mask |= numpy.abs(p / sums - dye / dye.sum()).max(axis=2) <= FIGURE_TOLERANCE
    return mask & tone


def figure_box(picture, view, dyes):
    """(box, why): the box (x0, y0, x1, y1) of the character's pixels near
    where it stands on the window, None when too few show."""
    sx, sy = gamedata.START
    foot = numpy.array([sx, sy, gvp.altitude(sx, sy)])
    top = foot - numpy.array([0.0, 0.0, humanoid.TOP])
    f, t = view.project(foot), view.project(top)
    if f is None or t is None:
        return None, "the character is behind the camera"
    tall = f[1] - t[1]
    x0, x1 = int(max(0, f[0] - tall)), int(min(view.width, f[0] + tall))
    y0, y1 = int(max(0, t[1] - tall / 2)), int(min(view.height, f[1] + tall / 4))
    mask = figure_mask(picture[y0:y1, x0:x1], dyes)
    rows = numpy.nonzero(mask.sum(axis=1) >= 2)[0]
    cols = numpy.nonzero(mask.sum(axis=0) >= 2)[0]
    why = "the character expected %.0f pixels tall at (%d, %d); %d of its colours' pixels round it" % (
        tall, f[0], f[1], int(mask.sum()))
    if len(rows) < tall / 2 or len(cols) < 2:
        return None, why
    return (x0 + int(cols[0]), y0 + int(rows[0]), x0 + int(cols[-1]) + 1, y0 + int(rows[-1]) + 1), why


def side_judged(picture, view, dyes):
    box, why = figure_box(picture, view, dyes)
    if box is None:
        return False, why
    w, h = box[2] - box[0], box[3] - box[1]
    return w >= SIDE_SHARE * h and h >= view.height / 20, "%s; box %s, %d wide and %d high" % (why, box, w, h)


def sky_like(pixels):
    """Per pixel (rows x 3), whether it is the sky's, the clouds' or the
    haze's: blue over green over red, by SKY_BLUE at least. The pond's
    water is greener than blue, the ground green or grey."""
    p = pixels.astype(int)
    return (p[..., 2] > p[..., 1]) & (p[..., 1] > p[..., 0]) & (p[..., 2] - p[..., 0] >= SKY_BLUE)


def floating_plants(picture):
    """(columns, why): the columns where a run of the plants' leaf colour
    ends with FLOAT_MARGIN rows of sky under it: a plant there stands on
    nothing, where a plant on the ground ends on the ground (or the water)
    however far it is."""
    h, w = picture.shape[:2]
    rgb = picture[:, :, :3]
    leaf = ((rp.leaf_misses(rgb) <= rp.PLANT_TOLERANCE) |
            (rp.cluster_misses(rgb) <= rp.PLANT_TOLERANCE)).reshape(h, w)
    sky = sky_like(rgb)
    floating = []
    for x in range(w):
        ends = numpy.nonzero(leaf[:-1, x] & ~leaf[1:, x])[0]
        for y in ends:
            if y + FLOAT_MARGIN < h and sky[y + 1:y + 1 + FLOAT_MARGIN, x].all():
                floating.append((x, int(y)))
                break
    return floating, "leaf runs ending over the sky in %d columns: %s" % (len(floating), floating[:10])


def enter_world(process, folder, poll):
    """Logs in with the demo account, plays its first character and waits
    for the game view with the arrival's cut-scene over: (window, width,
    height)."""
    log_path = os.path.join(folder, "logs", "Tq.log")

    wid, (width, height) = poll("the game window", LIMIT, rw.mapped_window)
    with open(os.path.join(folder, "world", "accounts.txt"), encoding="utf-8") as f:
        email, password, names = f.readline().split(" ", 2)
    # Out of the way of the login screen's controls, which answer a hover.
    subprocess.run(["xdotool", "mousemove", "--window", wid, "5", str(height - 5)])

    def login_shown():
        nonlocal wid, width, height
        found = rw.mapped_window()
        if not found:
            return False
        wid, (width, height) = found
        return rw.matches(rw.screenshot(wid), rw.compose(width, height))
    poll("the login screen", LIMIT, login_shown)
    rl.log_in(wid, width, height, email, password)
    poll("character select", LIMIT, lambda: "Character select: lists" in rw.read(log_path))
    x0, y0, x1, y1 = rl.play_button(width, height)

    def play():
        # Clicked until the travel starts: the button takes clicks once the
        # selector has faded in.
        subprocess.run(["xdotool", "mousemove", "--window", wid, str((x0 + x1) // 2), str((y0 + y1) // 2),
                        "click", "1"], capture_output=True)
        return "Game frame: the loading screen opens" in rw.read(log_path)
    poll("the travel to the world", LIMIT, play)
    poll("the game view", LIMIT, lambda: "Game frame: the game view replaces the pregame" in rw.read(log_path))
    poll("the arrival's cut-scene over", LIMIT,
         lambda: "Game view: the cut-scene gave the camera back" in rw.read(log_path))
    return wid, width, height


def demo_hair(folder, name):
    """The hair colour of the played character NAME (its headgear's)."""
    import login_picture
    tools = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    sys.path.insert(0, os.path.join(os.path.dirname(tools), "tests", "peers"))
    from tqpeer import charsummary
    from tqpeer.scripts import charmsg
    summaries = charsummary.demo_summaries(charmsg.read_game(os.path.join(folder, "world")), [name])
    return dict(login_picture.character_dyes(charsummary.unpack(summaries[name])[0]["word0"]))["hair"]


def run(tq, folder):
    process = rw.start(tq, folder, [])
    poll = rw.live_poll(process)
    try:
        wid, width, height = enter_world(process, folder, poll)
        log_path = os.path.join(folder, "logs", "Tq.log")
        cx, cy = width // 2, height // 2
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(cx), str(cy)], capture_output=True)
        subprocess.run(["xdotool", "click", "--repeat", str(NOTCHES), "--delay", "50", "4"], capture_output=True)
        # A quarter turn left and up to PITCH from the camera's 0.224 down.
        dx = -round(math.pi / 2 / TURN_PER_UNIT)
        dy = round((gvp._camera_constants()["goalPitch"] - PITCH) / TURN_PER_UNIT)
        # In strokes, the pointer back in the middle between them: a drag
        # that reaches the screen's edge loses what lies beyond.
        for stroke in range(STROKES):
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(cx), str(cy), "mousedown", "3"],
                           capture_output=True)
            # The pointer's moves turn the camera once the view holds it.
            poll("the camera held by the look button", LIMIT,
                 lambda: rw.read(log_path).count("Camera: look held") > stroke)
            for i in range(STEPS):
                n, k = stroke * STEPS + i, STROKES * STEPS
                step_x = dx * (n + 1) // k - dx * n // k
                step_y = dy * (n + 1) // k - dy * n // k
                subprocess.run(["xdotool", "mousemove_relative", "--", str(step_x), str(-step_y)],
                               capture_output=True)
            subprocess.run(["xdotool", "mouseup", "3"], capture_output=True)
            poll("the look button let go", LIMIT, lambda: len(LOOKED.findall(rw.read(log_path))) > stroke)
        # The camera's goals as it logs them when the button goes up: turned
        # to the west and looking up.
        found = LOOKED.findall(rw.read(log_path))
        yaw, pitch, distance = (float(v) for v in found[-1])
        print("camera turned to yaw %.3f, pitch %.3f, distance %.1f" % (yaw, pitch, distance))
        if abs(math.remainder(yaw - math.pi, 2 * math.pi)) > WEST or pitch > -UP or distance > NEAREST:
            rw.fail("the drag left the camera at yaw %.3f, pitch %.3f, distance %.1f, not looking west and up "
                    "from near the character" % (yaw, pitch, distance))
        place = sun_place(width, height, yaw, pitch)
        if place is None:
            rw.fail("the sun is behind a camera at yaw %.3f, pitch %.3f" % (yaw, pitch))

        def judged(picture):
            if picture.shape != (height, width, 3):
                return False, "a picture of %s, not of the window's %d x %d" % (picture.shape, width, height)
            return sun_shown(picture, place)
        rw.poll_picture(poll, wid, "the sun in the west", SUN_LIMIT, judged, os.path.join(folder, "sun.npy"),
                        always=True)

        # Out and level, still west: the character from its side.
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(cx), str(cy)], capture_output=True)

        def zoomed_out(least):
            # A notch out, then the look button pressed and let go where it
            # is, which logs the camera's goals.
            count = len(LOOKED.findall(rw.read(log_path)))
            subprocess.run(["xdotool", "click", "5"], capture_output=True)
            subprocess.run(["xdotool", "mousedown", "3", "mouseup", "3"], capture_output=True)
            poll("the look button let go", LIMIT, lambda: len(LOOKED.findall(rw.read(log_path))) > count)
            return float(LOOKED.findall(rw.read(log_path))[-1][2]) >= least
        poll("the camera zoomed out", LIMIT, lambda: zoomed_out(SIDE_DISTANCE))
        yaw, pitch, distance = drag(wid, log_path, poll, 0.0, pitch, LEVEL_PITCH, strokes=2)
        print("camera at the side: yaw %.3f, pitch %.3f, distance %.1f" % (yaw, pitch, distance))
        if abs(math.remainder(yaw - math.pi, 2 * math.pi)) > WEST or distance <= NEAREST:
            rw.fail("the camera left at yaw %.3f, distance %.1f is not beside the character" % (yaw, distance))
        side = gvp.View(width, height, yaw=yaw, pitch=pitch, distance=distance)
        name = open(os.path.join(folder, "world", "accounts.txt"), encoding="utf-8").readline().split(" ", 2)[2]
        name = name.strip().split(",")[0]
        dyes = [rp.demo_skin(folder, name), demo_hair(folder, name)]
        rw.poll_picture(poll, wid, "the character wider than a strip from its side", SUN_LIMIT,
                        lambda picture: side_judged(picture, side, dyes), os.path.join(folder, "side.npy"),
                        always=True)

        # North again, out and low, looking level over the ground.
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(cx), str(cy)], capture_output=True)
        poll("the camera zoomed out", LIMIT, lambda: zoomed_out(LOW_DISTANCE))
        yaw, pitch, distance = drag(wid, log_path, poll, -math.remainder(yaw - gvp.START_YAW, 2 * math.pi),
                                    pitch, LOW_PITCH)
        print("low camera: yaw %.3f, pitch %.3f, distance %.1f" % (yaw, pitch, distance))

        def grounded(picture):
            floating, why = floating_plants(picture)
            return len(floating) <= FLOAT_COLUMNS, why
        rw.poll_picture(poll, wid, "no plant floating over the low camera's horizon", SUN_LIMIT, grounded,
                        os.path.join(folder, "low.npy"), always=True)
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    return rw.main_in_folder(argv, __doc__, "tq-run-sun-", run)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
