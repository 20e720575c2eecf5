#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), the demo character on
the world's explorable map: the start menu's bar opens its popup, whose
Attributes row opens the attributes window (its title, with the name of
the key bound to it, among the texts the frames show, TQ_FRAME_TEXTS=1),
and whose Skills row opens the deck builder on the demo character; the loading screen names
the map entered; the row dragged out onto the world stays
there as an icon; the key of the skill bar's first slot uses its skill
(the game server's log: "skill use <skill> ..."); the Quest row opens the
quest log, which shows the demo quest by its name; every text on the
way, the names of the keys bound to the windows among them, has a string;
the quit key's Character Select leaves the world for character select,
where the key asks again and its Quit ends the program with status 0.

    run_menu_test.py TQ    TQ: the client program to run

Everything is polled on the logs, never waited for by a fixed time.
TQ_KEEP=1 keeps the run's folder (logs, world).
"""

import os
import re
import signal
import subprocess
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_sun_test as rs  # noqa: E402
import run_window_test as rw  # noqa: E402
import gameview_picture as gvp  # noqa: E402

sys.path.insert(0, os.path.join(gvp.SOURCE, "tools"))
import genkeybindings  # noqa: E402
from worldlib import gamedata, gameforms, roadtexts  # noqa: E402

LIMIT = 240
ATTRIBUTES_ITEM = 1
# The deck builder's row stands three rows above the Attributes row.
DECK_BUILDER_ITEM = 2
DECK_BUILDER_ROWS_UP = 3
DECK_BUILDER_SHOWS = re.compile(r"Deck builder: shows agent ([1-9]\d*)")
ATTRIBUTES_KEY_ACTION = 138
# The window's title bar: its title and the name of the function key the
# world binds to its key action.
WINDOW_KEY = "F%d" % (genkeybindings.FUNCTION_KEYS.index(genkeybindings.bindings().index(ATTRIBUTES_KEY_ACTION)) + 1)
WINDOW_TITLE = "%s  [%s]" % (gameforms.TEXTS[706], WINDOW_KEY)
FRAME_TEXT = re.compile(r"Frame text: (\d+) (.*)")
SKILL_USE = re.compile(r"skill use (\d+) (\d+) (\d+) (\d+)")
# The popup opens above the bar (the lower half of the screen), its right
# edge on the bar's, this far above the bar's bottom edge and with this
# border; the Attributes row is its last, one row high.
POPUP_LIFT = 6
POPUP_BORDER = 10
ROW_HEIGHT = 24
# The Quest row, four rows above the Attributes row; the quest log lists the
# demo character's quest by its name.
QUEST_ITEM = 15
QUEST_ROWS_UP = 4
QUEST_NAME = gamedata.QUEST_TEXTS[0]


def bar_rect(width, height):
    """The start menu bar's rectangle in the window (anchored right and
    bottom on the game view's form)."""
    screen_w, screen_h = gameforms.SCREEN
    for name, x, y, w, h, letters, _, _ in gameforms.HUD:
        if name == "StartMenuBar":
            assert letters == "RB", letters
            right, bottom = width - (screen_w - (x + w)), height - (screen_h - (y + h))
            return right - w, bottom - h, right, bottom
    raise AssertionError("no StartMenuBar on the game view's form")


SELECT_LISTS = "Character select: lists"
# The quit question's buttons stand in one row along its lower edge, this
# far above it (their middle); its middle button is Character Select.
BUTTON_LIFT = 24


def question_box(wid, width, height):
    """The quit key's question over the world: the key pressed, the box
    where the picture changed in the middle of the window, (x0, y0, x1,
    y1); None when nothing showed."""
    xdo("mousemove", "--window", wid, 5, height // 2)
    before = rw.screenshot(wid)
    xdo("windowfocus", "--sync", wid)
    xdo("key", "--window", wid, "F7")
    xdo("sleep", "1")
    after = rw.screenshot(wid)
    if before is None or after is None or before.shape != after.shape:
        return None
    changed = numpy.abs(after - before).max(axis=2) > 60
    mx0, my0 = width // 4, height // 4
    middle = changed[my0:3 * height // 4, mx0:3 * width // 4]
    rows = numpy.nonzero(middle.sum(axis=1) > middle.shape[1] // 4)[0]
    columns = numpy.nonzero(middle.sum(axis=0) > middle.shape[0] // 8)[0]
    if not len(rows) or not len(columns):
        return None
    box = (mx0 + columns[0], my0 + rows[0], mx0 + columns[-1], my0 + rows[-1])
    return box


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True)


def texts(log):
    return [(int(m.group(1)), m.group(2)) for m in FRAME_TEXT.finditer(log)]


def run(tq, folder):
    os.environ["TQ_FRAME_TEXTS"] = "1"
    os.environ["TQ_RUN_SERVE_ARGS"] = "--explorable"
    process = rw.start(tq, folder, [])
    poll = rw.live_poll(process)
    log_path = os.path.join(folder, "logs", "Tq.log")
    serve_log = os.path.join(folder, "logs", "serve.log")
    try:
        wid, width, height = rs.enter_world(process, folder, poll)
        x0, y0, x1, y1 = bar_rect(width, height)
        row_x, row_y = x1 - 60, y1 - POPUP_LIFT - POPUP_BORDER - ROW_HEIGHT // 2

        # The bar opens the popup; its Attributes row opens the window.
        def opened():
            if "Start menu: item %d runs" % ATTRIBUTES_ITEM not in rw.read(log_path):
                xdo("mousemove", "--window", wid, (x0 + x1) // 2, (y0 + y1) // 2, "click", 1)
                xdo("mousemove", "--window", wid, row_x, row_y, "click", 1)
            return any(text == WINDOW_TITLE for _, text in texts(rw.read(log_path)))
        poll("the attributes window from the start menu", LIMIT, opened)

        # Its Skills row opens the deck builder on the character.
        def deck_builder():
            if "Start menu: item %d runs" % DECK_BUILDER_ITEM not in rw.read(log_path):
                xdo("mousemove", "--window", wid, (x0 + x1) // 2, (y0 + y1) // 2, "click", 1)
                xdo("mousemove", "--window", wid, row_x, row_y - DECK_BUILDER_ROWS_UP * ROW_HEIGHT, "click", 1)
            return DECK_BUILDER_SHOWS.search(rw.read(log_path)) is not None
        poll("the deck builder from the start menu", LIMIT, deck_builder)

        # The row dragged out of the popup onto the world: its icon stays.
        placed = "Start menu: icon of item %d placed" % ATTRIBUTES_ITEM

        def dragged():
            if placed in rw.read(log_path):
                return True
            xdo("mousemove", "--window", wid, (x0 + x1) // 2, (y0 + y1) // 2, "click", 1)
            xdo("mousemove", "--window", wid, row_x, row_y, "mousedown", 1)
            for step in range(1, 9):
                xdo("mousemove", "--window", wid, row_x - 40 * step, row_y - 40 * step)
            xdo("mouseup", 1)
            return placed in rw.read(log_path)
        poll("the Attributes icon on the world", LIMIT, dragged)
        xdo("mousemove", "--window", wid, 5, height // 2)

        # The skill bar's first slot by its key.
        def used():
            if not SKILL_USE.search(rw.read(serve_log)):
                xdo("windowfocus", "--sync", wid)
                xdo("key", "--window", wid, "1")
            return SKILL_USE.search(rw.read(serve_log)) is not None
        poll("the first slot's skill use at the game server", LIMIT, used)
        print("server:", SKILL_USE.search(rw.read(serve_log)).group(0))

        # The Quest row opens the quest log, whose entry bears the quest's
        # name (a group title would read "Quests of ...").
        def quest_log():
            if "Start menu: item %d runs" % QUEST_ITEM not in rw.read(log_path):
                xdo("mousemove", "--window", wid, (x0 + x1) // 2, (y0 + y1) // 2, "click", 1)
                xdo("mousemove", "--window", wid, row_x, row_y - QUEST_ROWS_UP * ROW_HEIGHT, "click", 1)
                xdo("mousemove", "--window", wid, 5, height // 2)
            return any(text == QUEST_NAME for _, text in texts(rw.read(log_path)))
        poll("the quest log from the start menu, the quest under its name", LIMIT, quest_log)
        log = rw.read(log_path)
        # The loading screen named the map the client entered.
        loading = re.search(r"Loading screen: map (\d+),", log)
        entered = re.search(r"Mission ready \(\d+\) on map (\d+)", log)
        if not loading or not entered or loading.group(1) != entered.group(1):
            rw.fail("the loading screen's map (%s) is not the one entered (%s)"
                    % (loading and loading.group(1), entered and entered.group(1)))
        # Every text on the way has its string: the items, the windows'
        # titles and the names of the keys bound to them.
        lacking = {int(n) for n in re.findall(r"Text: string (\d+) of language 0 has no text", log)}
        if lacking - roadtexts.EMPTY:
            rw.fail("texts without a string: %s" % sorted(lacking - roadtexts.EMPTY))

        # The quit key in the world asks; its middle answer, Character
        # Select, leaves the game server for character select.
        listed = rw.read(log_path).count(SELECT_LISTS)

        def character_select():
            if rw.read(log_path).count(SELECT_LISTS) > listed:
                return True
            box = question_box(wid, width, height)
            if box:
                x0, y0, x1, y1 = box
                xdo("mousemove", "--window", wid, (x0 + x1) // 2, y1 - BUTTON_LIFT, "click", 1)
                xdo("sleep", "1")
                xdo("mousemove", "--window", wid, 5, height // 2)
            return rw.read(log_path).count(SELECT_LISTS) > listed
        poll("character select again by the quit key's Character Select", LIMIT, character_select)

        # There the key asks again; its default answer, Quit, ends the
        # program with 0.
        def quit_chosen():
            if "Quit chosen: the program ends" not in rw.read(log_path):
                xdo("windowfocus", "--sync", wid)
                xdo("key", "--window", wid, "F7")
                xdo("sleep", "0.5")
                xdo("key", "--window", wid, "Return")
            return process.poll() is not None
        rw.poll("the program ended by the quit key's Quit at character select", LIMIT, quit_chosen)
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "the quit key's Quit")


def main(argv):
    return rw.main_in_folder(argv, __doc__, "tq-run-menu-", run)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
