#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), with the world's file
servers sending the pregame's ambience over a slow link: the network status
indicator in the lower left shows the download icon (the world's art 8976)
while the file arrives, and the program's log says so; the pointer resting
on the indicator opens its tooltip, which lists the amount still to come;
once the file has arrived the icon goes (logged too), and the tooltip is
shorter by that paragraph. The icon is found by the colour of its art's
ground, the tooltip by its art's and as what the pointer's rest opened.

    run_download_test.py TQ    TQ: the client program to run

Everything is polled, never waited for by a fixed time. The ambience is sent
at RATE bytes a second and its last piece is held until the test has made
its checks (the world's --release-file), so a loaded machine cannot make
the file arrive before them; the world's log confirms it was not sent by then.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_window_test as rw  # noqa: E402
from worldlib import atex, uiart  # noqa: E402
from worldlib import uiforms  # noqa: E402

AMBIENCE = 134812
RATE = 64000
DOWNLOAD_ART = 8976
TIP_ART = 143005
# How far a pixel may be from the art's colour (filtering at the digits'
# edges mixes colours; the ground of a block far from them is exact).
NEAR = 6
# The pointer's and the tip's own movement aside, the screen is still: a
# pixel changed this much belongs to the tip.
CHANGED = 40
# The tips' lines are at least this high.
LINE = 10
# Narrower than this, a tip shows no text ("Frames: 16" is some 60 wide).
TIP_WIDE = 40


def art_ground(base_id):
    """The colour of the ground of a piece of the world's art, as its first
    block shows (the digits never reach the top left)."""
    art = [w for b, _, w in uiart.writers() if b == base_id][0]()
    fmt, _, _, levels, _ = atex.decode(art)
    assert fmt == atex.DXT5, fmt
    ends, indices = int.from_bytes(levels[0][8:12], "little"), int.from_bytes(levels[0][12:16], "little")
    shown = atex.shown_colour(ends, indices)
    return numpy.array([shown >> 16 & 255, shown >> 8 & 255, shown & 255], dtype=numpy.int16)


def indicator(width, height):
    """The indicator's rectangle (x0, y0, x1, y1): the pregame's form puts it
    in the lower left."""
    screen_w, screen_h = uiforms.SCREEN
    controls = dict((f[0], f[2]) for f in uiforms.FORMS)["UiPregame"]
    x, y, w, h, letters = [c[1:6] for c in controls if c[0] == "DnStat"][0]
    assert letters == "LB", letters
    bottom = height - (screen_h - (y + h))
    return x, bottom - h, x + w, bottom


def count_near(picture, box, colour):
    x0, y0, x1, y1 = box
    part = picture[max(0, y0 - rw.MARGIN):y1 + rw.MARGIN, max(0, x0 - rw.MARGIN):x1 + rw.MARGIN]
    return int((numpy.abs(part - colour).max(axis=2) <= NEAR).sum())


def save(picture):
    """The picture as a PPM for a look."""
    if picture is None:
        return
    path = os.path.join(tempfile.gettempdir(), "tq-run-download.ppm")
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (picture.shape[1], picture.shape[0]) + picture.astype(numpy.uint8).tobytes())
    print("picture:", path)


START = time.monotonic()


def note(what):
    print("%5.1f s: %s" % (time.monotonic() - START, what), flush=True)


def run(tq, folder, release):
    process = rw.start(tq, folder, [])
    logs = os.path.join(folder, "logs")
    tq_log, serve_log = os.path.join(logs, "Tq.log"), os.path.join(logs, "serve.log")
    download, tip = art_ground(DOWNLOAD_ART), art_ground(TIP_ART)
    try:
        def mapped():
            wid = rw.window_id()
            size = wid and rw.geometry(wid)
            return size and (wid, size)
        wid, (width, height) = rw.poll("the game window", 120, mapped)
        # The world is built before the client starts; the server logs the
        # slowed file's last piece by its file id.
        with open(os.path.join(folder, "world", "listing.txt"), encoding="ascii") as f:
            file_id = [int(w[0]) for w in (line.split() for line in f) if int(w[1]) == AMBIENCE][0]

        def sent():
            return any(line.startswith("sent ") and line.split()[-1] == str(file_id)
                       for line in rw.read(serve_log).split("\n"))
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(width // 2), "5"], capture_output=True)
        rw.poll("the log's download icon shown", 120,
                lambda: "Network status: download icon shown" in rw.read(tq_log))
        box = indicator(width, height)
        last = [None]

        def icon(shown):
            def check():
                nonlocal wid, width, height, box
                found = mapped()
                if not found:
                    return False
                wid, (width, height) = found
                box = indicator(width, height)
                last[0] = rw.screenshot(wid)
                if last[0] is None:
                    return False
                # The 16 x 16 icon's ground, less its digits.
                return (count_near(last[0], box, download) >= 100) == shown
            return check
        try:
            rw.poll("the download icon in the indicator", 60, icon(True))
        except SystemExit:
            save(last[0])
            raise
        before = last[0]
        note("the download icon shows")

        def hover_tip():
            """The bounding box of what the pointer resting on the indicator
            opens, once it shows the tip's art."""
            x0, y0, x1, y1 = box
            subprocess.run(["xdotool", "mousemove", "--window", wid, str((x0 + x1) // 2), str((y0 + y1) // 2)],
                           capture_output=True)

            def shown():
                picture = rw.screenshot(wid)
                if picture is None or picture.shape != before.shape:
                    return False
                changed = numpy.abs(picture - before).max(axis=2) > CHANGED
                changed[max(0, y0 - rw.MARGIN):y1 + rw.MARGIN, max(0, x0 - rw.MARGIN):x1 + rw.MARGIN] = False
                # The stage's horizon moves as the login camera circles.
                sky, near = rw.pregame_picture.login_regions(width, height)
                changed &= sky | near
                where = numpy.argwhere(changed)
                if not len(where):
                    return False
                (top, left), (bottom, right) = where.min(axis=0), where.max(axis=0) + 1
                part = picture[top:bottom, left:right]
                # The tip's ground, and room for its text: a tip is made
                # before its text decodes, and grows then.
                if int((numpy.abs(part - tip).max(axis=2) <= NEAR).sum()) < 50 or right - left < TIP_WIDE:
                    return False
                return top, left, bottom, right
            found = rw.poll("the indicator's tooltip", 60, shown)
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(width // 2), "5"], capture_output=True)
            return found

        arriving = hover_tip()
        note("the tooltip shows while the ambience arrives")
        if sent():
            rw.fail("the ambience arrived before the tooltip was seen, though its last piece was held")
        if "Network status: download icon hidden" in rw.read(tq_log):
            rw.fail("the download icon went before the ambience arrived")

        with open(release, "w"):
            pass
        rw.poll("the world sending the whole ambience", 120, sent)
        rw.poll("the log's download icon hidden", 60,
                lambda: "Network status: download icon hidden" in rw.read(tq_log))
        rw.poll("the download icon gone from the indicator", 60, icon(False))
        before = last[0]
        done = hover_tip()
        # Both tips stand above the indicator, on the screen, from the same
        # corner; the paragraph of what is still to come (a blank line and a
        # line) is gone from the second.
        note("tips (top, left, bottom, right) while arriving %s, after %s" % (arriving, done))
        if arriving[1:3] != done[1:3] or done[2] > box[1] or min(arriving[0], done[0]) < 0:
            rw.fail("the tips do not stand above the indicator from one corner")
        if arriving[2] - arriving[0] < done[2] - done[0] + 2 * LINE:
            rw.fail("the tooltip while the ambience arrived is not taller than after by a paragraph")
        log = rw.read(tq_log)
        if log.index("Network status: download icon shown") > log.index("Network status: download icon hidden"):
            rw.fail("the log says the icon hid before it showed")
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    def run_slowed(tq, folder):
        release = os.path.join(folder, "release")
        os.environ["TQ_RUN_SERVE_ARGS"] = "--file-rate %d --slow-file %d --release-file %s" % (
            RATE, AMBIENCE, release)
        run(tq, folder, release)
    return rw.main_in_folder(argv, __doc__, "tq-run-download-", run_slowed)

if __name__ == "__main__":
    sys.exit(main(sys.argv))
