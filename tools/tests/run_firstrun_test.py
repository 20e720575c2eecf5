#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), the roads a first-time
player meets between the login screen and character select, each with one
of the world's accounts (tools/worldlib/roadaccounts.py), typed and clicked
where the world's forms and the dialogs' layouts put the fields:

  licence  the licence dialog shows the territory's text; Accept sends the
           version (the world logs message 38) and select lists the
           account's character;
  decline  Decline logs out: select does not open; the login dialog is
           back with the address kept, and the password again shows the
           licence once more;
  card     the matrix card asks its three cells; their digits typed and OK
           lead to select;
  code     the portal asks for a one-time code; the code typed and OK lead
           to select;
  pair     two game accounts to choose from; the second, double-clicked,
           is chosen and leads to select;
  renames  select shows one paid rename left (two bought, one used); a
           paid rename reaches the world and leaves none; the slot the
           account buys while select is open shows as a card.

    run_firstrun_test.py TQ ROAD

What the client does is read from its log; everything is polled, never
waited for by a fixed time.
"""

import os
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_window_test as rw  # noqa: E402
import run_login_test as rl  # noqa: E402
from worldlib import loginforms, roadaccounts  # noqa: E402

ROADS = ("licence", "decline", "card", "code", "pair", "renames")
# The paid rename's new name.
NEW_NAME = "Brin Vale"
# The login look's borders round a dialog's client area: 14 at the sides,
# 10 above, 16 below (loginforms.py).
BORDER_SIDE, BORDER_TOP, BORDER_BOTTOM = 14, 10, 16


def dialog_client(width, height, size):
    """(left, top, right, bottom) of the client area of a dialog of SIZE
    centred on a WIDTH x HEIGHT screen, in screen pixels."""
    x0, y0 = (width - size[0]) // 2, (height - size[1]) // 2
    return x0 + BORDER_SIDE, y0 + BORDER_TOP, x0 + size[0] - BORDER_SIDE, y0 + size[1] - BORDER_BOTTOM


def form_child(width, height, form, name):
    """The middle of a form's child in a dialog of the form's size centred
    on the screen: an L or R anchor keeps its distance from the client
    area's left or right edge, a T or B one from its top or bottom."""
    size = dict((f[0], f[1]) for f in loginforms.FORMS)[form]
    left, top, right, bottom = dialog_client(width, height, size)
    x, y, w, h, letters = rl.form(form)[name]
    cx = right - (size[0] - (x + w)) - w // 2 if "R" in letters and "L" not in letters else left + x + w // 2
    cy = bottom - (size[1] - (y + h)) - h // 2 if "B" in letters and "T" not in letters else top + y + h // 2
    return cx, cy


def laid_out(width, height, size, x, y, w, h):
    """The middle of a child a dialog lays out itself at (x, y) from its
    client area's bottom left, w x h, in a dialog of SIZE centred on the
    screen."""
    left, _, _, bottom = dialog_client(width, height, size)
    return left + int(x + w / 2), bottom - int(y + h / 2)


def click(wid, point):
    subprocess.run(["xdotool", "mousemove", "--window", wid, str(point[0]), str(point[1]), "click", "1"],
                   capture_output=True)


def click_until(poll, wid, point, what, done):
    """Clicks at POINT until DONE holds: again every two seconds, while a
    dialog just opened may not yet be laid out to take the click."""
    tries = [0]

    def check():
        if done():
            return True
        if tries[0] % 10 == 0:
            click(wid, point)
        tries[0] += 1
        return False
    poll(what, 60, check)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "60", text], capture_output=True)


def run_road(tq, folder, road):
    key = "licence" if road == "decline" else road
    email, password, names, options = roadaccounts.by_key(key)
    process = rw.start(tq, folder, [])
    poll = rw.live_poll(process)
    log_path = os.path.join(folder, "logs", "Tq.log")
    serve_path = os.path.join(folder, "logs", "serve.log")

    def logged(text):
        return lambda: text in rw.read(log_path)
    try:
        wid, (width, height) = poll("the game window", 120, rw.mapped_window)
        # The login screen is up once its labels' texts arrived (as the
        # login road's test finds them).
        wrong = [None]

        def login_shown():
            nonlocal wid, width, height
            found = rw.mapped_window()
            if not found:
                return False
            wid, (width, height) = found
            picture = rw.screenshot(wid)
            wrong[0] = picture is None or rl.pt.labels_wrong(picture, width, height, rw.TOLERANCE)
            return not wrong[0]
        try:
            poll("the login screen with its labels", 120, login_shown)
        except SystemExit:
            print(wrong[0])
            raise
        rl.log_in(wid, width, height, email, password)
        dialog = loginforms.DIALOG
        if road in ("licence", "decline"):
            shown = "the licence text of territory %d shows" % roadaccounts.TERRITORY
            poll("the licence text shown", 90, logged(shown))
            if road == "decline":
                click_until(poll, wid, form_child(width, height, "ActDlgEula", "BtnDecline"), "the log-out after Decline",
                            logged("Login: the licence was declined"))
                if "Character select: lists" in rw.read(log_path):
                    rw.fail("the declined account reached character select")
                # Back at the login dialog, the address kept: the password
                # again, and the licence once more.
                x, y = rl.field_centres(width, height)["EditPassword"]
                click(wid, (x, y))
                type_text(password)
                subprocess.run(["xdotool", "key", "Return"], capture_output=True)
                poll("the licence shown again", 90, lambda: rw.read(log_path).count(shown) >= 2)
            click_until(poll, wid, form_child(width, height, "ActDlgEula", "BtnAccept"),
                        "the accepted licence at the world", lambda: "auth 38" in rw.read(serve_path))
        elif road == "card":
            poll("the matrix card", 90, logged("Login: the matrix card asks cells"))
            type_text(roadaccounts.card_answer())
            click_until(poll, wid, laid_out(width, height, dialog, 452 - 2 * (120 + 8), 8, 120, 30),
                        "the answer at the world", lambda: "auth 50" in rw.read(serve_path))
        elif road == "code":
            poll("the one-time code's dialog", 90, logged("Login: a one-time code is asked"))
            type_text("%06d" % roadaccounts.one_time_code(email))
            # The login goes on at the world once the code is right.
            click_until(poll, wid, laid_out(width, height, (400, 200), 6, 6, 120, 28), "the login after the code",
                        lambda: rw.read(serve_path).split("\n").count("auth 56") == 1)
        elif road == "pair":
            poll("the account choice", 90, logged("Portal: 2 Tq1 accounts to choose from"))
            # A double click on the second row of the list (rows 32 high
            # from its top, which stands below the text) chooses it; again
            # while the dialog is not yet there to take it.
            left, top, right, _ = dialog_client(width, height, dialog)
            row = ((left + right) // 2, top + 8 + 48 + 32 + 16)
            chosen = "Login: game account %s.second chosen" % email.split("@")[0]
            tries = [0]

            def second_chosen():
                if chosen in rw.read(log_path):
                    return True
                if "Login: game account" in rw.read(log_path):
                    rw.fail("another game account was chosen")
                tries[0] += 1
                if tries[0] % 10 == 1:
                    subprocess.run(["xdotool", "mousemove", "--window", wid, str(row[0]), str(row[1]),
                                    "click", "--repeat", "2", "--delay", "80", "1"], capture_output=True)
                return False
            poll("the second account chosen", 60, second_chosen)
        poll("character select listing %s" % names[0], 120, logged("Character select: lists %s" % names[0]))
        if road == "renames":
            left = options["paid_renames"] - options["renames"]
            poll("the paid renames left", 30, logged("Character select: %d paid renames left" % left))
            # A paid rename: the name typed again, a new one, Rename and the
            # confirmation's Yes (where the dialogs' layouts put them, from
            # the middle of the screen).
            x, y, w, h, letters = rl.form("UiCharSelect")["CharRename"]
            assert letters == "LB", letters
            bottom = height - (loginforms.SCREEN[1] - (y + h))
            mid_x, mid_y = width // 2, height // 2
            confirm = "Character select: a paid rename asks to be confirmed"
            click_until(poll, wid, (x + w // 2, bottom - h // 2), "the paid rename dialog",
                        logged("Character select: a paid rename of %s" % names[0]))
            type_text(names[0])
            click(wid, (mid_x + 70, mid_y + 11))
            type_text(NEW_NAME)
            click_until(poll, wid, (mid_x - 138, mid_y + 90), "the paid rename's confirmation", logged(confirm))
            click_until(poll, wid, (mid_x + 12, mid_y + 94), "the paid rename at the world",
                        lambda: "auth 55" in rw.read(serve_path))
            poll("the paid rename counted", 60, logged("Character select: %d paid renames left" % (left - 1)))
            poll("the bought slot as a card", 120, logged("Character select: a slot was added, 3 in all"))
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    if len(argv) != 3 or argv[2] not in ROADS:
        sys.exit(__doc__)
    road = argv[2]
    return rw.main_in_folder(argv[:2], __doc__, "tq-run-first-%s-" % road,
                             lambda tq, folder: run_road(tq, folder, road))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
