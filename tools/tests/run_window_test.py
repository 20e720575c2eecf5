#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec): the client's game window
opens on the OpenGL device and shows the root form over the pregame's login
screen, as composed here from the world's forms and the window buttons' art
(the login dialog and the options button show something where the forms put
them; behind them the pregame's stage: the world's ground in one colour
below the horizon, where tools/tests/pregame_picture.py projects it, and
above it the clear colour as the soft bloom brightens it; the network status indicator shows its download
icon while the login screen's files arrive and leaves nothing behind once
it hides: with no game server there is no ping to show); a button
under the resting pointer keeps its image and a pushed one shows its pushed
image, until the pointer leaves it; the quit key (F7 in the world's key
bindings) opens its question at the login state too, and its Quit ends
the program with status 0; no login reaches the world unless
the player types one; closing the window, or SIGTERM to tools/run, ends
with status 0.

    run_window_test.py TQ    TQ: the client program to run

The client runs as a private copy in a fresh folder, so its archive (and the
preferences kept in it) starts empty every time, with the preferences'
default window: borderless over the whole display, with the root's window
buttons in its top right corner, where the forms anchor them.

Pictures are polled, never waited for by a fixed time: each check takes
screenshots until the condition holds or its time is up.
"""

import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unicodedata
import ctypes.util

import numpy

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
from worldlib import atex, compositeworld, uiforms  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pregame_picture  # noqa: E402
from world_copy import world_copy  # noqa: E402

TOLERANCE = 2
MARGIN = 16
# The stage's ground stands apart from what shows above the horizon.
STAGE_CONTRAST = 40
SKY = pregame_picture.sky_colour()


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


def poll(what, seconds, check, interval=0.2):
    end = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            fail("%s: not within %d s" % (what, seconds))
        time.sleep(interval)


def window_id():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tarnhollow$"], capture_output=True, text=True)
    ids = out.stdout.split()
    # The most recent window of the name.
    return ids[-1] if ids else None


def geometry(wid):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True)
    values = dict(line.split("=", 1) for line in out.stdout.split() if "=" in line)
    if not all(k in values for k in ("WIDTH", "HEIGHT")):
        return None
    return int(values["WIDTH"]), int(values["HEIGHT"])


def mapped_window():
    """(window, (width, height)) of the client's window once it is mapped,
    else None."""
    wid = window_id()
    size = wid and geometry(wid)
    return size and (wid, size)


def mapped_window_rested(rested):
    """mapped_window(), the pointer moved off the login dialog (whose
    controls answer a hover) once in each window: the first window the
    client maps may be gone by the time its screen shows, the device making
    its own. RESTED is a one-item list the caller keeps."""
    found = mapped_window()
    if found and rested[0] != found[0]:
        subprocess.run(["xdotool", "mousemove", "--window", found[0], "5", str(found[1][1] - 5)],
                       capture_output=True)
        rested[0] = found[0]
    return found


def screenshot(wid):
    """The window's pixels as an (h, w, 3) array, from xwd's 32-bit ZPixmap."""
    data = subprocess.run(["xwd", "-silent", "-id", wid], capture_output=True).stdout
    if len(data) < 100:
        return None
    header_size = int.from_bytes(data[0:4], "big")
    width = int.from_bytes(data[16:20], "big")
    height = int.from_bytes(data[20:24], "big")
    bits = int.from_bytes(data[44:48], "big")
    line = int.from_bytes(data[48:52], "big")
    colours = int.from_bytes(data[76:80], "big")
    if bits != 32:
        fail("xwd gave %d bits per pixel" % bits)
    start = header_size + colours * 12
    pixels = numpy.frombuffer(data[start:start + line * height], dtype=numpy.uint8).reshape(height, line)
    pixels = pixels[:, :width * 4].reshape(height, width, 4)
    # Little-endian BGRX.
    return pixels[:, :, [2, 1, 0]].astype(numpy.int16)


# The buttons' images at rest and pushed (the art's image indices), by form
# control.
BUTTON_IMAGES = {"BtnExit": (0, 1), "BtnRestore": (2, 3), "BtnMin": (4, 5)}


def button_art():
    """The window buttons' art as its blocks show (h, w, 3), decoded from the
    world's file: every block of the writer is opaque and of one colour."""
    data = next(writer() for base_id, _, writer in uiforms.writers() if base_id == uiforms.WINDOW_BUTTONS_ID)
    fmt, width, height, levels, _ = atex.decode(data)
    assert fmt == atex.DXT5, fmt
    across = width // 4
    art = numpy.zeros((height, width, 3), dtype=numpy.float64)
    for i in range(across * (height // 4)):
        block = levels[0][16 * i:16 * i + 16]
        assert block[0] == 255 and block[2:8] == bytes(6), "block %d not opaque" % i
        ends, indices = struct.unpack_from("<II", block, 8)
        assert indices in (0, 0x55555555, 0xAAAAAAAA, 0xFFFFFFFF), "block %d not of one colour" % i
        shown = atex.shown_colour(ends, indices)
        y, x = 4 * (i // across), 4 * (i % across)
        art[y:y + 4, x:x + 4] = [shown >> 16 & 255, shown >> 8 & 255, shown & 255]
    return art


ART = button_art()
SIDE = uiforms.BUTTON


def button_face(image):
    """Image IMAGE of the art drawn on SIDE x SIDE pixels, filtered between
    the four nearest texels. The image's texture coordinates are inset by
    half a texel on every side, and the device keeps Direct3D's pixel
    centres (pixel k's middle lies k from the quad's edge): pixel k shows
    texel k x (SIDE - 1) / SIDE, in texel middles."""
    x0 = image * SIDE
    t = numpy.arange(SIDE) * (SIDE - 1) / SIDE
    low = numpy.floor(t).astype(int)
    f = t - low
    high = low + 1
    cell = ART[0:SIDE, x0:x0 + SIDE]
    rows = cell[low] * (1 - f)[:, None, None] + cell[high] * f[:, None, None]
    return rows[:, low] * (1 - f)[None, :, None] + rows[:, high] * f[None, :, None]


def status_place(width, height):
    """The rectangle (x0, y0, x1, y1) of the pregame's network status
    indicator, anchored to the lower left."""
    forms = {name: (size, controls) for name, size, controls in uiforms.FORMS}
    screen_size, _ = forms["SCREEN"]
    _, pregame = forms["UiPregame"]
    status = [c for c in pregame if c[0] == "DnStat"]
    assert status and status[0][5] == "LB", pregame
    _, x, y, w, h = status[0][:5]
    bottom = height - (screen_size[1] - (y + h))
    return x, bottom - h, x + w, bottom


def compose(width, height, pushed=None):
    """What the root shows over the pregame's login screen: the game frame
    fills the form's screen over the pregame's stage, with the window
    buttons where the root's form anchors them, each showing its image at
    rest (PUSHED, a button's form name, its pushed image). The forms must
    say so. Returns the buttons' picture (only their rectangles count), the
    buttons' rectangles (x0, y0, x1, y1) by name, the rectangles where
    something must show, and those where something may. The status
    indicator is among the latter: at the login state there is no game
    server to ping, and its download icon shows only while files arrive and
    for a few seconds after."""
    forms = {name: (size, controls) for name, size, controls in uiforms.FORMS}
    screen_size, screen = forms["SCREEN"]
    assert [c[0] for c in screen] == ["Root"] and screen[0][5] == "LRTB", screen
    _, root = forms["UiRoot"]
    game = [c for c in root if c[0] == "Game"]
    assert game and game[0][1:5] == (0, 0) + screen_size and game[0][5] == "LRTB", root
    picture = numpy.zeros((height, width, 3), dtype=numpy.float64)
    buttons = {}
    for name, x, y, w, h, letters, _, _ in root:
        if not name.startswith("Btn"):
            continue
        assert letters == "RT", (name, letters)
        assert (w, h) == (SIDE, SIDE), (name, w, h)
        # Right-anchored: as far from the right edge as in the form.
        right = width - (screen_size[0] - (x + w))
        buttons[name] = (right - w, y, right, y + h)
        picture[y:y + h, right - w:right] = button_face(BUTTON_IMAGES[name][name == pushed])
    assert sorted(buttons) == sorted(BUTTON_IMAGES), root
    # The pregame's network status indicator may show its download icon.
    may = [status_place(width, height)]
    shows = []
    # The login screen: its dialog in the middle, the options button in the
    # lower right; its bottom bar may draw along the lower edge.
    _, login = forms["ActFrLogin"]
    places = {c[0]: c[1:6] for c in login}
    x, y, w, h, letters = places["Login"]
    assert letters == "", letters
    x0, y0 = x + (width - screen_size[0]) // 2, y + (height - screen_size[1]) // 2
    shows.append((x0, y0, x0 + w, y0 + h))
    x, y, w, h, letters = places["OptionsBtn"]
    assert letters == "RB", letters
    right, bottom = width - (screen_size[0] - (x + w)), height - (screen_size[1] - (y + h))
    shows.append((right - w, bottom - h, right, bottom))
    x, y, w, h, letters = places["BottomBar"]
    assert letters == "LRB", letters
    may.append((0, height - (screen_size[1] - y), width, height))
    return numpy.rint(picture).astype(numpy.int16), buttons, shows, may


def interface_mask(width, height, expected, margin=MARGIN):
    """Where the interface draws (its rectangles and a margin: borders and
    frames' own rounding may reach a little past the form's rectangle)."""
    _, buttons, shows, may = expected
    mask = numpy.zeros((height, width), dtype=bool)
    for x0, y0, x1, y1 in list(buttons.values()) + shows + may:
        mask[max(0, y0 - margin):y1 + margin, max(0, x0 - margin):x1 + margin] = True
    return mask


def uniform(picture, region):
    """The region's colour when every pixel of it shows one (within the
    tolerance), else None."""
    pixels = picture[region]
    if not len(pixels):
        return None
    colour = numpy.median(pixels, axis=0)
    return colour if numpy.abs(pixels - colour).max() <= TOLERANCE else None


def stage_colours(picture, expected):
    """The colours of the stage's sky and of its near ground, each where the
    projection puts it outside the interface, when each is one colour, the
    sky the one pregame_picture.sky_colour works out (the clear colour under
    the soft bloom) and the ground stands apart from it; else None."""
    height, width = picture.shape[:2]
    sky, near = pregame_picture.login_regions(width, height)
    ui = interface_mask(width, height, expected)
    above, ground = uniform(picture, sky & ~ui), uniform(picture, near & ~ui)
    if above is None or ground is None or numpy.abs(ground - above).max() <= STAGE_CONTRAST:
        return None
    if numpy.abs(above - SKY).max() > TOLERANCE:
        return None
    return above, ground


def matches(picture, expected):
    """The buttons' faces equal the composed ones; the stage shows behind
    the interface (stage_colours); the login screen's dialog and options
    button show something of their own where they must."""
    composed, buttons, shows, _ = expected
    if picture is None or picture.shape != composed.shape:
        return False
    for x0, y0, x1, y1 in buttons.values():
        if numpy.abs(picture[y0:y1, x0:x1] - composed[y0:y1, x0:x1]).max() > TOLERANCE:
            return False
    colours = stage_colours(picture, expected)
    if colours is None:
        return False
    for x0, y0, x1, y1 in shows:
        own = [numpy.abs(picture[y0:y1, x0:x1] - c).max(axis=2) > TOLERANCE for c in colours]
        if not (own[0] & own[1]).any():
            return False
    return True


def describe(picture, expected):
    """What a picture shows where it is checked, and the picture as a PPM
    for a look."""
    composed, buttons, shows, may = expected
    print("buttons expected at", buttons, "something shown within", shows, "and allowed within", may)
    if picture is None:
        print("no picture")
        return
    if picture.shape != composed.shape:
        print("picture %s, expected %s" % (picture.shape, composed.shape))
        return
    for name, (x0, y0, x1, y1) in sorted(buttons.items()):
        print("%s: %d pixels differ" % (name, int((numpy.abs(picture[y0:y1, x0:x1] - composed[y0:y1, x0:x1])
                                                     .max(axis=2) > TOLERANCE).sum())))
    height, width = picture.shape[:2]
    sky, near = pregame_picture.login_regions(width, height)
    ui = interface_mask(width, height, expected)
    print("sky expected", SKY.tolist())
    for what, region in (("sky", sky & ~ui), ("near ground", near & ~ui)):
        pixels = picture[region]
        print("%s: %d pixels, colours %s to %s" % (what, len(pixels), pixels.min(axis=0).tolist() if len(pixels)
                                                    else "-", pixels.max(axis=0).tolist() if len(pixels) else "-"))
    path = os.path.join(tempfile.gettempdir(), "tq-run-window.ppm")
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (picture.shape[1], picture.shape[0]) + picture.astype(numpy.uint8).tobytes())
    print("picture:", path)


def ask_to_close(wid):
    """What a window manager's close button sends: the WM_DELETE_WINDOW
    client message (through libX11, there being no window manager here)."""
    import ctypes
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    event = Event()
    event.client.type = 33  # ClientMessage
    event.client.window = int(wid)
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    # A window gone meanwhile is no error worth a message.
    handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
    x11.XSetErrorHandler(handler)
    x11.XSendEvent(display, int(wid), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def private_copy(tq, folder):
    """The client and its portal library in a folder of their own: the archive
    the client keeps beside itself is then this run's alone."""
    here = os.path.join(folder, "program")
    os.mkdir(here)
    for name in (os.path.basename(tq), "TqLoginClient.so"):
        source, target = os.path.join(os.path.dirname(tq), name), os.path.join(here, name)
        try:
            os.link(source, target)
        except OSError:
            shutil.copy2(source, target)
    return os.path.join(here, os.path.basename(tq))


def start(tq, folder, args):
    # A runtime folder of its own: another copy of the client running on the
    # machine meanwhile is not this one's earlier instance.
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ, TQ_RUN_PROGRAM=tq, TQ_RUN_WORLD=world_copy(folder),
               TQ_RUN_LOGS=os.path.join(folder, "logs"), XDG_RUNTIME_DIR=runtime)
    return subprocess.Popen([os.path.join(TOOLS, "run"), "-windowed", "-nosound"] + args, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)


def live_poll(process):
    """poll() for a step of a running tools/run: a run that ends first fails
    the step at once, with what it said, rather than after the step's whole
    limit."""
    def poll_step(what, seconds, check, interval=0.2):
        def alive_check():
            if process.poll() is not None:
                out = process.stdout.read() if process.stdout else b""
                sys.stdout.write(out.decode(errors="replace"))
                fail("%s: tools/run ended with %d first" % (what, process.returncode))
            return check()
        return poll(what, seconds, alive_check, interval)
    return poll_step


def poll_picture(poll, wid, what, seconds, judge, keep, always=False):
    """Polls the window's pictures until judge(picture) gives (True, why):
    prints why, when the poll fails (or always), and with TQ_KEEP set saves
    the last picture polled as the numpy file KEEP. The last picture."""
    seen = [None, ""]

    def shown():
        picture = screenshot(wid)
        if picture is None:
            return False
        seen[0] = picture
        ok, seen[1] = judge(picture)
        return ok
    passed = False
    try:
        poll(what, seconds, shown)
        passed = True
    finally:
        if always or not passed:
            print(seen[1])
            if seen[0] is not None and os.environ.get("TQ_KEEP"):
                numpy.save(keep, seen[0])
    return seen[0]


def await_window(process, what, check):
    """Polls CHECK for the client's window while tools/run runs; a run that
    ended, or one still without a window when the time is up, fails with
    what it wrote (it is stopped first)."""
    def checked():
        if process.poll() is not None:
            sys.stdout.write(process.stdout.read().decode(errors="replace"))
            fail("%s: tools/run ended with %d" % (what, process.returncode))
        return check()
    try:
        return poll(what, 120, checked)
    except SystemExit:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            sys.stdout.write(process.communicate()[0].decode(errors="replace"))
        raise


def finish(process, what):
    try:
        out, _ = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        fail("%s: tools/run did not end" % what)
    if process.returncode != 0:
        sys.stdout.write(out.decode(errors="replace"))
        fail("%s: tools/run ended with %d" % (what, process.returncode))


def run(tq, folder):
    wid = width = height = expected = None
    # First run: the picture, the quit key at the login state, then the window
    # closed.
    process = start(tq, folder, [])
    # The preferences' default window, once it is mapped: borderless over
    # the whole display.
    wid, (width, height) = await_window(process, "the game window", mapped_window)
    expected = compose(width, height)
    # The cursor is the display's own (not in the window's pixels): kept off
    # the window's middle, where the dialog opens; moved again in the window
    # the device makes, the first one gone.
    rested = [None]
    last = [None, None]

    def shown():
        # The device may make its window again while it settles: found
        # afresh each time.
        found = mapped_window()
        if not found:
            return False
        nonlocal wid, width, height, expected
        wid, (width, height) = found
        if rested[0] != wid:
            subprocess.run(["xdotool", "mousemove", "--window", wid, "5", str(height - 5)], capture_output=True)
            rested[0] = wid
        expected = compose(width, height)
        last[0] = screenshot(wid)
        return matches(last[0], expected)
    try:
        poll("the root over the login screen", 120, shown)
    except SystemExit:
        describe(last[0], expected)
        raise

    subprocess.run(["xdotool", "windowactivate", "--sync", wid], capture_output=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)

    def looks(what, pushed=None):
        wanted = compose(width, height, pushed)

        def check():
            last[0] = screenshot(wid)
            return matches(last[0], wanted)
        try:
            poll(what, 30, check)
        except SystemExit:
            describe(last[0], wanted)
            raise

    # Each button: the resting pointer over it changes nothing; pressed, it
    # shows its pushed image; the pointer leaving it while held lets it go,
    # and released there it does nothing (the exit button would end the
    # program).
    for name in sorted(BUTTON_IMAGES):
        x0, y0, x1, y1 = compose(width, height)[1][name]
        over = [str((x0 + x1) // 2), str((y0 + y1) // 2)]
        subprocess.run(["xdotool", "mousemove", "--window", wid] + over, capture_output=True)
        looks("%s under the resting pointer" % name)
        subprocess.run(["xdotool", "mousedown", "1"], capture_output=True)
        looks("%s pushed" % name, name)
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(width // 2), str(height // 2)],
                       capture_output=True)
        looks("%s let go as the pointer leaves it" % name)
        subprocess.run(["xdotool", "mouseup", "1"], capture_output=True)
    if process.poll() is not None:
        fail("the client ended while the buttons were tried")

    # The download icon hides a few seconds after the login screen's files
    # are in, and every frame draws the stage afresh: its place shows the
    # ground, as around it, and nothing of the icon stays behind.
    x0, y0, x1, y1 = status_place(width, height)
    if not pregame_picture.login_regions(width, height)[1][y0:y1, x0:x1].all():
        fail("the status indicator's place is not on the near ground")

    def status_clear():
        last[0] = screenshot(wid)
        colours = last[0] is not None and stage_colours(last[0], compose(width, height))
        return bool(colours) and int(numpy.abs(last[0][y0:y1, x0:x1] - colours[1]).max()) <= TOLERANCE
    try:
        poll("the status indicator clear once the files are in", 60, status_clear)
    except SystemExit:
        describe(last[0], compose(width, height))
        raise

    def dialog_shown():
        subprocess.run(["xdotool", "mousemove", "--window", wid, "5", str(height - 5), "key", "F7"],
                       capture_output=True)
        picture = screenshot(wid)
        if picture is None:
            return False
        middle = (slice(height // 4, 3 * height // 4), slice(width // 4, 3 * width // 4))
        changed = numpy.abs(picture[middle] - settled[middle]).max(axis=2) > 40
        return bool((changed & steady[middle]).any())

    # The pregame stands at its login state, where the quit key asks whether
    # to leave: its question shows over the login screen.
    settled = screenshot(wid)
    if settled is None:
        fail("no picture before the quit key")
    # The stage's horizon moves as the login camera circles: the far
    # ground's edge is left out, the interface, sky and near ground kept.
    # The margin round the interface's rectangles shows the stage too, its
    # edge as well where it crosses the horizon: it is not kept.
    sky, near = pregame_picture.login_regions(width, height)
    steady = sky | near | interface_mask(width, height, compose(width, height), margin=0)
    poll("the quit key's question at the login state", 30, dialog_shown)

    def closed():
        wid = window_id()
        if wid:
            ask_to_close(wid)
        try:
            process.wait(timeout=1)
            return True
        except subprocess.TimeoutExpired:
            return False
    poll("the window closed", 30, closed)
    finish(process, "closing the window")
    # The start fetched the composite data with the start-up files (the
    # archive began empty) and read every record of it.
    composites = len(compositeworld.records_and_races()[0]) - 1
    client_log = read(os.path.join(folder, "logs", "Tq.log"))
    if "Composite data loaded: %d composites" % composites not in client_log:
        fail("the client's log does not show the world's %d composites loaded" % composites)
    # Closing the window stopped them as the game context quit.
    if "Composite caches emptied" not in client_log:
        fail("the client's log does not show the composites stopped at the quit")
    # The login screen waits for the player: no login reached the world.
    with open(os.path.join(folder, "logs", "serve.log"), encoding="utf-8", errors="replace") as f:
        served = f.read()
    if "auth 56" in served.split("\n"):
        sys.stdout.write(served)
        fail("a login reached the world without the player")

    # Second run: SIGTERM to tools/run.
    process = start(tq, folder, [])
    await_window(process, "the game window again", window_id)
    process.send_signal(signal.SIGTERM)
    finish(process, "SIGTERM")

    # Third run: at the login screen the quit key's question, answered with
    # its default button (Quit, Return), ends the program with 0. Return
    # alone, without the question, only reaches the login dialog.
    process = start(tq, folder, [])
    await_window(process, "the game window a third time", window_id)

    def quit_chosen():
        wid = window_id()
        if wid:
            subprocess.run(["xdotool", "key", "--window", wid, "F7"], capture_output=True)
            time.sleep(0.3)
            subprocess.run(["xdotool", "key", "--window", wid, "Return"], capture_output=True)
        try:
            process.wait(timeout=1)
            return True
        except subprocess.TimeoutExpired:
            return False
    poll("the program ended by the quit key's Quit", 60, quit_chosen)
    finish(process, "the quit key's Quit")
    if "Quit chosen: the program ends" not in read(os.path.join(folder, "logs", "Tq.log")):
        fail("the client's log does not show the Quit chosen")


def read(path):
    """A log's text so far, empty while it does not exist yet."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def unprintable_lines(path):
    """The lines of a log (UTF-8) that hold what no line can show: a byte
    sequence that is no UTF-8, a control character but tab (Unicode's
    category Cc), a surrogate, an unassigned code point or a non-character
    (Cs, Cn), each as (line number, line). Names and ids formatted wrongly
    (an archive file's name printed as text, bytes of a record) show so."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return []
    out = []
    for number, raw in enumerate(data.split(b"\n"), 1):
        try:
            line = raw.rstrip(b"\r").decode("utf-8")
        except UnicodeDecodeError:
            out.append((number, raw.decode("utf-8", errors="backslashreplace")))
            continue
        if any(c != "\t" and unicodedata.category(c) in ("Cc", "Cs", "Cn") for c in line):
            out.append((number, line.encode("unicode_escape").decode("ascii")))
    return out


# Lines that say the world lacks what the client reads on every road, or
# hands it what it cannot read: the world's files and servers are to blame.
WORLD_FAULTS = [
    re.compile(r"Character bar texture \d+ missing"),
    re.compile(r"Pref: preferences of version \d+ are newer than this program's"),
    # Archive files the client opens on the way to the map and through it
    # and cannot fetch on demand.
    re.compile(r"Terrain texture '[^']*' failed to load"),
    re.compile(r"Footprints: texture \d+ missing"),
]


def world_fault_lines(path):
    """The lines of a log that name a fault of the world, (number, line)."""
    return [(number, line) for number, line in enumerate(read(path).splitlines(), 1)
            if any(fault.search(line) for fault in WORLD_FAULTS)]


# A model the client could not open yet: fetched on demand when the world
# holds it, but a file the world lacks never comes.
MODEL_NOT_OPENED = re.compile(r"Model: file '0x([0-9a-fA-F]+)' could not be opened")


def world_ids(world):
    """Every id the world's listing names a file by (file and base ids);
    None without a listing."""
    try:
        with open(os.path.join(world, "listing.txt"), encoding="ascii") as f:
            return {int(word) for line in f for word in line.split()[:2]}
    except OSError:
        return None


def world_lack_lines(path, world):
    """The lines of a log that name a model the world does not hold."""
    held = world_ids(world)
    if held is None:
        return []
    out = []
    for number, line in enumerate(read(path).splitlines(), 1):
        match = MODEL_NOT_OPENED.search(line)
        if match and int(match.group(1), 16) not in held:
            out.append((number, line))
    return out


def check_logs_printable(folder):
    """Fails the road test when a log of its runs holds an unprintable line,
    or one that names a fault of the world."""
    for name in ("Tq.log", "Tq.second.log"):
        path = os.path.join(folder, "logs", name)
        bad = unprintable_lines(path)
        if bad:
            for number, line in bad[:20]:
                print("%s:%d: %s" % (name, number, line))
            fail("%d line(s) of the client's %s hold unprintable characters" % (len(bad), name))
        faults = world_fault_lines(path) + world_lack_lines(path, os.path.join(folder, "world"))
        if faults:
            for number, line in faults[:20]:
                print("%s:%d: %s" % (name, number, line))
            fail("%d line(s) of the client's %s name a fault of the world" % (len(faults), name))


def main_in_folder(argv, usage, prefix, run):
    """A road test's start: skipped without a display or the X tools; RUN
    given the client's private copy and a fresh folder, removed after
    (TQ_KEEP=1 keeps it for a look)."""
    if len(argv) != 2:
        sys.exit(usage)
    if not os.environ.get("DISPLAY"):
        print("SKIP: no display")
        return 0
    for tool in ("xdotool", "xwd"):
        if not shutil.which(tool):
            print("SKIP: no %s" % tool)
            return 0
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        run(private_copy(os.path.abspath(argv[1]), folder), folder)
        check_logs_printable(folder)
    finally:
        if os.environ.get("TQ_KEEP"):
            print("kept:", folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)
    print("PASS")
    return 0


def main(argv):
    return main_in_folder(argv, __doc__, "tq-run-window-", run)

if __name__ == "__main__":
    sys.exit(main(sys.argv))
