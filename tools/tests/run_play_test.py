#!/usr/bin/env python3
"""tools/run on an X display (run under xvfb-run), the player's road into the
world: the demo account typed into the login screen logs in; character select
lists the demo characters with nothing of the login dialog left behind it; a
click on Play travels to the character's map; the loading screen opens, the
map is taken, the world's agents are placed (none refused as outside the
world) and the game view replaces the pregame and the loading screen, whose
buttons are gone from the picture; the game view draws the world: above the
ground, where only the world fills the screen, it shows the haze of the
environment the character stands in (the map's global one).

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
import pond_view as pv  # noqa: E402
from worldlib import gamedata, terraintiles  # noqa: E402

LIMIT = 240
# Bytes a second of the map's held file.
HELD_RATE = 64000


def sky_band(width, height):
    """A band of the screen that only the 3D world fills, left of the
    window buttons in the top right corner, clear of the HUD's edges."""
    return width // 10, height // 10, width * 6 // 10, height // 4


def play_button(width, height):
    """Character select's Play button's rectangle (anchored right and
    bottom)."""
    screen_w, screen_h = rl.uiforms.SCREEN
    x, y, w, h, letters = rl.form("UiCharSelect")["Play"]
    assert letters == "RB", letters
    right, bottom = width - (screen_w - (x + w)), height - (screen_h - (y + h))
    return right - w, bottom - h, right, bottom


def run(tq, folder):
    process = rw.start(tq, folder, [])
    log_path = os.path.join(folder, "logs", "Tq.log")

    def poll(what, seconds, check):
        # tools/run ending early fails the step at once, with what it said,
        # rather than after the step's whole limit.
        def alive_check():
            if process.poll() is not None:
                out = process.stdout.read() if process.stdout else b""
                sys.stdout.write(out.decode(errors="replace"))
                rw.fail("%s: tools/run ended with %d first" % (what, process.returncode))
            return check()
        return rw.poll(what, seconds, alive_check)
    try:
        def mapped():
            wid = rw.window_id()
            size = wid and rw.geometry(wid)
            return size and (wid, size)
        wid, (width, height) = poll("the game window", LIMIT, mapped)
        with open(os.path.join(folder, "world", "accounts.txt"), encoding="utf-8") as f:
            email, password, names = f.readline().split(" ", 2)
        names = names.strip().split(",")
        subprocess.run(["xdotool", "mousemove", "--window", wid, "5", str(height - 5)])
        expected = [None]

        def login_shown():
            nonlocal wid, width, height
            found = mapped()
            if not found:
                return False
            wid, (width, height) = found
            expected[0] = rw.compose(width, height)
            return rw.matches(rw.screenshot(wid), expected[0])
        poll("the login screen", LIMIT, login_shown)
        before = rw.screenshot(wid)
        buttons = rl.select_buttons(width, height)
        for x0, y0, x1, y1 in buttons:
            if int(before[y0:y1, x0:x1].max()) > rw.TOLERANCE:
                rw.fail("the login screen draws where character select's buttons go")

        subprocess.run(["xdotool", "windowactivate", "--sync", wid], capture_output=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)
        fields = rl.field_centres(width, height)
        for name, text in (("EditAccount", email), ("EditPassword", password)):
            x, y = fields[name]
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y), "click", "1"],
                           capture_output=True)
            subprocess.run(["xdotool", "type", "--delay", "30", text], capture_output=True)
        subprocess.run(["xdotool", "key", "Return"], capture_output=True)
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
        # has faded: along its account field the picture is the pregame's
        # background again, as before the login screen drew.
        fx, fy = fields["EditAccount"]
        band = (slice(fy - 2, fy + 3), slice(fx - 100, fx + 100))

        def login_gone():
            picture = rw.screenshot(wid)
            return picture is not None and picture.shape == before.shape and \
                int(numpy.abs(picture[band] - expected[0][0][band]).max()) <= 40
        try:
            poll("the login dialog gone from behind character select", LIMIT, login_gone)
        except SystemExit:
            rw.describe(rw.screenshot(wid), expected[0])
            raise

        x0, y0, x1, y1 = play_button(width, height)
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
        try:
            poll("the loading screen as composed", LIMIT,
                 lambda: lp.matches(rw.screenshot(wid), loading, rw.TOLERANCE))
        except SystemExit:
            lp.describe(rw.screenshot(wid), loading, rw.TOLERANCE)
            raise
        open(os.path.join(folder, "release"), "w").close()
        for what, line in steps[1:]:
            poll(what, LIMIT, lambda: line in rw.read(log_path))
        log = rw.read(log_path)
        # The map's props find their models (and the collision data made
        # from them) in the archive.
        for bad in ("position outside the world", "unknown agent", "Prop FileExists", "Model: file",
                    "Model: collision data"):
            if bad in log:
                rw.fail("the log holds \"%s\"" % bad)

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

        # m6g: the pond's water in view, the map's ambient sounds started.
        pv.check(lambda: rw.screenshot(wid), lambda: rw.read(log_path), lambda what, check: poll(what, 60, check),
                 rw.fail, width, height, folder)
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    def run_held(tq, folder):
        # One of the map's files comes slowly and its last piece waits for
        # the test, so the loading screen stays until it was looked at.
        os.environ["TQ_RUN_SERVE_ARGS"] = "--file-rate %d --slow-file %d --release-file %s" % (
            HELD_RATE, terraintiles.TILES[0][0], os.path.join(folder, "release"))
        run(tq, folder)
    return rw.main_in_folder(argv, __doc__, "tq-run-play-", run_held)

if __name__ == "__main__":
    sys.exit(main(sys.argv))
