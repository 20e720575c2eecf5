#!/usr/bin/env python3
"""tools/run on an X display (run under xvfb-run), the demo character at the
guild clerk, whom the world holds still beside the warden (the game options
warden_still=1 clerk_still=1): a double click on the clerk talks to it (the
game server's log: "clerk <agent>"), and its four services open one vendor
dialog with a tab each, whose titles are among the texts its frames show
(TQ_FRAME_TEXTS=1), the guild hall services' page first with the services
the clerk offers; the registration and tabard services turn the dialog
large: the picture shows its panel past the normal dialog's edges. On the
tabard tab, "BtnAccept" sends a tabard that the game server takes at the
clerk's price with its words in range (its log: "tabard <gold> <words>").

    run_clerk_test.py TQ    TQ: the client program to run

What the run shows is polled on the logs and pictures, never waited for by
a fixed time. TQ_KEEP=1 keeps the run's folder (logs, world).
"""

import os
import re
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_sun_test as rs  # noqa: E402
import run_vendor_test as rv  # noqa: E402
import run_window_test as rw  # noqa: E402
import gameview_picture as gvp  # noqa: E402

sys.path.insert(0, os.path.join(gvp.SOURCE, "tests", "peers"))
from tqpeer.scripts import agents, saymsg  # noqa: E402
from worldlib import gameforms, gamedata, humanoid  # noqa: E402

LIMIT = 240
DOUBLE_CLICKED = "Game view: agent %d selected (flags 0x3)" % gamedata.CLERK
TALKED = "clerk %d" % gamedata.CLERK
FORMS = {name: controls for name, _, controls in gameforms.FORMS}
NORMAL = next((w, h) for name, _, _, w, h, *_ in FORMS["GmView-Vendor"] if name == "Vendor")
LARGE = next((w, h) for name, _, _, w, h, *_ in FORMS["GmView-Vendor-Big"] if name == "Vendor")
# The tab row below the dialog's title, and where the page starts in the
# dialog (its border and tabs above).
TAB_ROW = 48
PAGE_AT = (16, 58)
TABARD = re.compile(r"tabard (refused )?(\d+)")
# Pixels that change where the dialog covers the world, out of a strip.
COVERED = 0.6
STRIP = 8
# The dialog's panel: dark and nearly even (its border and the list's edge
# in a strip keep it from being flat).
PANEL_MEAN = 70
PANEL_SPREAD = 35


def changed(before, after, x, y0, y1):
    """The share of a strip's pixels that the dialog changed."""
    diff = abs(after[y0:y1, x:x + STRIP] - before[y0:y1, x:x + STRIP]).sum(axis=2)
    return float((diff > 24).mean())


def run(tq, folder):
    os.environ["TQ_FRAME_TEXTS"] = "1"
    os.environ["SDL_MOUSE_DOUBLE_CLICK_TIME"] = str(rv.DOUBLE_CLICK_MS)
    os.environ["TQ_RUN_SERVE_ARGS"] = ("--explorable --game warden_still=1 --game clerk_still=1 "
                                       "--game pass_when=%s" % os.path.join(folder, "no-passer"))
    process = rw.start(tq, folder, [])
    poll = rw.live_poll(process)
    log_path = os.path.join(folder, "logs", "Tq.log")
    serve_log = os.path.join(folder, "logs", "serve.log")
    try:
        wid, width, height = rs.enter_world(process, folder, poll)
        clerk = (gamedata.START[0] + agents.CLERK_STILL_AT[0], gamedata.START[1] + agents.CLERK_STILL_AT[1])
        x0, y0, x1, y1 = gvp.character_box(gvp.View(width, height), humanoid.RADIUS, humanoid.TOP * 0.3,
                                           humanoid.TOP * 0.6, subject=clerk)
        before = rw.screenshot(wid)

        def talked():
            if TALKED not in rw.read(serve_log):
                rv.double_click(wid, (x0 + x1) // 2, (y0 + y1) // 2)
            return TALKED in rw.read(serve_log)
        poll("the clerk's services after a double click on it", LIMIT, talked)
        if DOUBLE_CLICKED not in rw.read(log_path):
            rw.fail("the clerk was talked to without the game view's double click")

        # A tab a service in the vendor dialog, the first page's help and
        # offered services; the faction donation in a dialog of its own,
        # a single page (no tab) with the player's standing.
        texts = gameforms.TEXTS
        wanted = {texts[n] for n in (980, 1023, 1036, 985, 986, 988, 996, 1002)}
        # (the longest run of each standing text between its parameters)
        standing = [max(re.split(r"%\w+%", texts[n]), key=len) for n in (1011, 1013, 1014, 1015, 1016, 1017)]

        def shown():
            seen = {text for _, text in rv.texts(rw.read(log_path))}
            return wanted <= seen and any(words in text for text in seen for words in standing)
        poll("the clerk's tabs, its guild hall services and the faction donation", LIMIT, shown)

        # Large: strips inside its edges but outside the normal dialog's
        # turn from the world into the dialog's dark panel.
        top, bottom = (height - NORMAL[1]) // 2 + 40, (height + NORMAL[1]) // 2 - 40
        inside = [(width - LARGE[0]) // 2 + 12, (width + LARGE[0]) // 2 - 12 - STRIP]
        for x in inside:
            if (width - NORMAL[0]) // 2 <= x < (width + NORMAL[0]) // 2:
                rw.fail("the window is too narrow to tell the dialogs apart")

        def panel(picture, x):
            strip = picture[top:bottom, x:x + STRIP].mean(axis=2)
            return strip.mean() < PANEL_MEAN and strip.std() < PANEL_SPREAD

        def large():
            after = rw.screenshot(wid)
            return after is not None and all(changed(before, after, x, top, bottom) > COVERED and panel(after, x)
                                             for x in inside)
        try:
            poll("the clerk's dialog in the large layout", LIMIT, large)
        except SystemExit:
            from PIL import Image
            Image.fromarray(rw.screenshot(wid).astype("uint8")).save(os.path.join(folder, "clerk.png"))
            raise

        # The tabard tab, then "BtnAccept": the member of rank 5 sends a
        # tabard (the world's cape is out of range, so any differs), which
        # the server takes at the clerk's price with its words in range.
        left, top_edge = (width - LARGE[0]) // 2, (height - LARGE[1]) // 2
        tabs = [(left + dx, top_edge + TAB_ROW) for dx in range(200, 420, 30)]
        tried = [0]

        def tabard_page():
            if texts[1027] not in {text for _, text in rv.texts(rw.read(log_path))}:
                x, y = tabs[tried[0] % len(tabs)]
                rv.xdo("mousemove", "--window", wid, x, y, "click", 1)
                tried[0] += 1
            return texts[1027] in {text for _, text in rv.texts(rw.read(log_path))}
        poll("the tabard editor after a click on its tab", LIMIT, tabard_page)
        page_x, page_y = left + PAGE_AT[0], top_edge + PAGE_AT[1]
        accept = next((x, y, w, h) for name, x, y, w, h, *_ in FORMS["VnGuildTabard-Full"] if name == "BtnAccept")
        spots = [(page_x + accept[0] + accept[2] // 2 + dx, page_y + accept[1] + accept[3] // 2 + dy)
                 for dy in range(-24, 25, 8) for dx in (0, -30, 30)]
        tried[0] = 0

        def sent():
            if not TABARD.search(rw.read(serve_log)):
                x, y = spots[tried[0] % len(spots)]
                rv.xdo("mousemove", "--window", wid, x, y, "click", 1)
                tried[0] += 1
            return TABARD.search(rw.read(serve_log))
        deal = poll("a tabard sent with BtnAccept", LIMIT, sent)
        if deal.group(1) or int(deal.group(2)) != saymsg.CLERK_TABARD_COST:
            rw.fail("the server refused the tabard: %s" % deal.group(0))
        print("server:", TALKED, deal.group(0))
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    return rw.main_in_folder(argv, __doc__, "tq-run-clerk-", run)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
