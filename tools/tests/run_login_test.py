#!/usr/bin/env python3
"""tools/run on an X display (run under tools/xvfb-exec), the player's road in: the
login screen stands as composed from the world's forms; the demo account's
e-mail and password typed into its fields (clicked where the forms put them)
and Return log in, and character select lists the demo characters (the
program's log), each character as its model (no model missing in the
log), with its buttons along the bottom edge where the login screen
showed nothing. The login control's account label and character
select's slot count show their texts as composed from the world's forms,
texts and fonts (pregame_texts.py); the login dialog's frame and its
fields' art show as composed from the forms and the world's art
(login_picture.py), and so do character select's buttons with their texts.
The chosen character stands whole above the window's bottom edge.

    run_login_test.py TQ    TQ: the client program to run

Everything is polled, never waited for by a fixed time.
"""

import os
import signal
import subprocess
import sys

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_window_test as rw  # noqa: E402
import pregame_texts as pt  # noqa: E402
import login_picture as lp  # noqa: E402
import pregame_picture  # noqa: E402
from worldlib import uiforms  # noqa: E402

LOGIN = "ActFrLogin"


# The share of the stage's middle the chosen character covers at least
# (the camera frames it; it covers all of that box).
CHARACTER_SHARE = 0.35
# At the stage's default zoom the chosen character stands whole on the
# window: the lowest row showing its dyes lies at least FEET_CLEAR of the
# window's height above its bottom edge, and in the rows below its feet
# no pixel of the stage's middle shows them. A character taller than the
# stage frames (the world's were once 130 tall) runs off the bottom.
FEET_CLEAR = 0.03
# A figure's pixel keeps a dye's hue within DYE_TOLERANCE of its
# chromaticity; pixels within HALO of the sky in every channel are the
# stage's glow round it.
DYE_TOLERANCE = 0.08
HALO = 40
# How far a button's art reaches past its control's rectangle.
BUTTON_MARGIN = 12
# Nor does its head reach the selector above it: the rows of the stage's
# middle two fifths from HEAD_EDGE to HEAD_CLEAR of the window's height
# below the selector's bar show the sky (within HALO: the figure's glow),
# and the figure's top lies below them. A head under the bar would show
# right at its edge. The bar's last row or two blend into the sky.
HEAD_EDGE = 3
HEAD_CLEAR = 0.02


def form(name):
    return {c[0]: c[1:6] for c in dict((f[0], f[2]) for f in uiforms.FORMS)[name]}


def field_centres(width, height):
    """The account and password fields' middles on a WIDTH x HEIGHT screen:
    the login dialog is centred, its control at its top left."""
    screen_w, screen_h = uiforms.SCREEN
    x, y, w, h, _ = form(LOGIN)["Login"]
    x0, y0 = x + (width - screen_w) // 2, y + (height - screen_h) // 2
    cx, cy, _, _, _ = form("ActDlgLogin")["Login"]
    out = {}
    for name in ("EditAccount", "EditPassword"):
        fx, fy, fw, fh, _ = form("ActCtlLogin")[name]
        out[name] = (x0 + cx + fx + fw // 2, y0 + cy + fy + fh // 2)
    return out


def select_buttons(width, height):
    """The rectangles of character select's delete and logout buttons, which
    stand where the login screen draws nothing."""
    screen_w, screen_h = uiforms.SCREEN
    out = []
    for name in ("CharDelete", "Logout"):
        x, y, w, h, letters = form("UiCharSelect")[name]
        assert letters == "LB", letters
        bottom = height - (screen_h - (y + h))
        out.append((x, bottom - h, x + w, bottom))
    return out


def stage_figure(picture, sky):
    """(box, why): the box round the figure standing in the middle of
    character select's stage, below the selector's bar, which covers the
    stage's top; None while less than CHARACTER_SHARE of the middle
    differs from the empty stage's sky."""
    h, w = picture.shape[:2]
    top = lp.selector_box(w, h)[1] + lp.selector_bar_rows()
    middle = picture[max(top, int(h * 0.2)):int(h * 0.45), int(w * 0.4):int(w * 0.6)]
    differ = float((numpy.abs(middle - sky).max(axis=2) > rw.TOLERANCE).mean())
    why = "character select: %.1f%% of the stage's middle differs from its sky" % (100 * differ)
    if differ < CHARACTER_SHARE:
        return None, why
    return lp.stage_character_box(picture, top, sky, rw.TOLERANCE), why


def dye_mask(picture, dyes):
    """The pixels whose chromaticity keeps one of the dyes' ((name, rgb)
    pairs), their channels falling red, green, blue as the dyes' do."""
    p = picture[:, :, :3].astype(float)
    sums = numpy.maximum(p.sum(axis=2, keepdims=True), 1.0)
    tone = (p[:, :, 0] > p[:, :, 1]) & (p[:, :, 1] > p[:, :, 2])
    mask = numpy.zeros(p.shape[:2], bool)
    for _, dye in dyes:
        dye = numpy.asarray(dye, float)
        mask |= numpy.abs(p / sums - dye / dye.sum()).max(axis=2) <= DYE_TOLERANCE
    return mask & tone


def dyes_wrong(picture, box, sky, dyes):
    """What is wrong with the character standing in BOX (x0, y0, x1, y1) of
    PICTURE before a stage of colour SKY, or None: nearly every pixel of
    the figure keeps the chromaticity of one of its dyes, most of them one
    dye. The stage's lights are tinted and fall on the figure's sides
    unevenly, so a pixel is a dye times a light of the stage's tint, not a
    dye times a number (login_picture.stage_character_wrong's measure, made
    for flat figures facing one way)."""
    x0, y0, _, _ = box
    region, figure = lp._figure(picture, box, sky, rw.TOLERANCE)
    if figure is None:
        return "character select: no character before the stage's sky"
    # The glow's halo round the figure's corners is the sky lightened.
    figure = figure & ~(numpy.abs(region - numpy.asarray(sky, float)).max(axis=2) <= HALO)
    if not figure.any():
        return "character select: no character before the stage's sky"
    shares, dyed = [], numpy.zeros(figure.shape, bool)
    for dye in dyes:
        this = dye_mask(region, [dye]) & figure
        shares.append(float(this.sum()) / float(figure.sum()))
        dyed |= this
    share = float(dyed.sum()) / float(figure.sum())
    if share >= lp.DYE_SHARE and max(shares) >= lp.SKIN_SHARE:
        return None
    at = numpy.argwhere(figure & ~dyed)[0]
    return "character select: %.1f%% of the character's pixels keep its dyes' hues (%s), first not at (%d, %d): %s" % (
        100 * share, ", ".join("%s %.1f%%" % (n, 100 * v) for (n, _), v in zip(dyes, shares)),
        x0 + at[1], y0 + at[0], region[tuple(at)].astype(int).tolist())


def figure_feet(picture, top, dyes):
    """(True, why) when the figure in the stage's middle (below row TOP)
    ends above the window's bottom edge by FEET_CLEAR of its height."""
    h, w = picture.shape[:2]
    left = int(w * 0.3)
    mask = dye_mask(picture[top:, left:int(w * 0.7)], dyes)
    # The buttons along the bottom are framed in brass, a hue near the
    # skin's: what they cover is not the figure.
    for x0, y0, x1, y1 in lp.select_buttons(w, h).values():
        mask[max(y0 - BUTTON_MARGIN - top, 0):max(y1 + BUTTON_MARGIN - top, 0),
             max(x0 - BUTTON_MARGIN - left, 0):max(x1 + BUTTON_MARGIN - left, 0)] = False
    rows = numpy.nonzero(mask.sum(axis=1) >= 3)[0]
    if not len(rows):
        return False, "character select: no pixel of the stage's middle shows the character's dyes"
    lowest = top + int(rows[-1])
    why = "character select: the character's lowest row %d of %d" % (lowest, h)
    return lowest <= h * (1 - FEET_CLEAR), why


def head_clear(picture, top, sky):
    """(True, why) when the figure standing below row TOP (the selector's
    bar's edge) in the stage's middle keeps clear of it."""
    h, w = picture.shape[:2]
    region = picture[top + HEAD_EDGE:, int(w * 0.3):int(w * 0.7), :3].astype(float)
    figure = (numpy.abs(region - numpy.asarray(sky, float)).max(axis=2) > HALO).sum(axis=1) >= 3
    if not figure.any():
        return False, "character select: no figure below the selector"
    first = top + HEAD_EDGE + int(numpy.argmax(figure))
    why = "character select: the figure's top row %d, the selector's bar ends at row %d" % (first, top)
    return first >= top + HEAD_EDGE + h * HEAD_CLEAR, why


def log_in(wid, width, height, email, password):
    """Types the account's e-mail and password into the login screen's
    fields, each clicked first, and presses Return."""
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], capture_output=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)
    fields = field_centres(width, height)
    for name, text in (("EditAccount", email), ("EditPassword", password)):
        x, y = fields[name]
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y), "click", "1"], capture_output=True)
        subprocess.run(["xdotool", "type", "--delay", "30", text], capture_output=True)
    subprocess.run(["xdotool", "key", "Return"], capture_output=True)


def play_button(width, height):
    """Character select's Play button's rectangle (anchored right and
    bottom)."""
    screen_w, screen_h = uiforms.SCREEN
    x, y, w, h, letters = form("UiCharSelect")["Play"]
    assert letters == "RB", letters
    right, bottom = width - (screen_w - (x + w)), height - (screen_h - (y + h))
    return right - w, bottom - h, right, bottom


def run(tq, folder):
    process = rw.start(tq, folder, [])
    try:
        wid, (width, height) = rw.poll("the game window", 120, rw.mapped_window)
        # The world is built before the client starts.
        with open(os.path.join(folder, "world", "accounts.txt"), encoding="utf-8") as f:
            email, password, names = f.readline().split(" ", 2)
        names = names.strip().split(",")
        # The first window the client maps may be gone by now: the device makes
        # its own as it starts. The pointer is moved off the dialog in the one
        # that shows the login screen.
        rested = [None]
        last = [None]

        def login_shown():
            nonlocal wid, width, height
            found = rw.mapped_window_rested(rested)
            if not found:
                return False
            wid, (width, height) = found
            last[0] = rw.screenshot(wid)
            return rw.matches(last[0], rw.compose(width, height))
        try:
            rw.poll("the login screen", 120, login_shown)
        except SystemExit:
            rw.describe(last[0], rw.compose(width, height))
            raise
        # The forms must lay the dialog out inside its look's client area,
        # its buttons apart, or the picture below holds a broken dialog.
        laid = lp.layout_wrong(width, height)
        if laid:
            rw.fail("login dialog: " + laid)
        # The texts arrive with the string files after the screen shows.
        wrong = [None]

        def labels_shown():
            wrong[0] = pt.labels_wrong(rw.screenshot(wid), width, height, rw.TOLERANCE)
            return wrong[0] is None
        try:
            rw.poll("the login control's labels as composed", 60, labels_shown)
        except SystemExit:
            print(wrong[0])
            raise

        def art_shown():
            # The status indicator in the lower left stands on the stage's
            # near ground.
            picture = rw.screenshot(wid)
            stage = picture is not None and rw.stage_colours(picture, rw.compose(width, height))
            if not stage:
                wrong[0] = "the stage's colours do not show"
                return False
            wrong[0] = lp.art_wrong(picture, width, height, rw.TOLERANCE, None, stage[1])
            return wrong[0] is None
        try:
            rw.poll("the login dialog's art as composed", 30, art_shown)
        except SystemExit:
            print(wrong[0])
            raise
        before = last[0]
        buttons = select_buttons(width, height)
        # Where character select's buttons go the login screen shows its
        # stage's ground, nothing of its own.
        ground = rw.stage_colours(before, rw.compose(width, height))
        for x0, y0, x1, y1 in buttons:
            if ground is None or int(numpy.abs(before[y0:y1, x0:x1] - ground[1]).max()) > rw.TOLERANCE:
                rw.fail("the login screen draws where character select's buttons go")

        log_in(wid, width, height, email, password)

        log_path = os.path.join(folder, "logs", "Tq.log")

        def listed():
            try:
                with open(log_path, encoding="utf-8", errors="replace") as f:
                    log = f.read()
            except OSError:
                return False
            return all("Character select: lists %s" % n in log for n in names)
        rw.poll("character select listing %s" % ", ".join(names), 120, listed)

        def buttons_shown():
            picture = rw.screenshot(wid)
            if picture is None or picture.shape != before.shape:
                return False
            return all(int(numpy.abs(picture[y0:y1, x0:x1] - before[y0:y1, x0:x1]).max()) > 40
                       for x0, y0, x1, y1 in buttons)
        rw.poll("character select's buttons", 60, buttons_shown)

        def slot_count_shown():
            wrong[0] = pt.slot_count_wrong(rw.screenshot(wid), width, height, len(names), rw.TOLERANCE)
            return wrong[0] is None
        try:
            rw.poll("character select's slot count as composed", 60, slot_count_shown)
        except SystemExit:
            print(wrong[0])
            raise
        free_slot = len(names) < pt.account_slots()
        # The info panel describes the account's current character, the
        # first listed, from the summary the world's auth server sends.
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "peers"))
        from tqpeer import charsummary
        from tqpeer.scripts import charmsg
        summaries = charsummary.demo_summaries(charmsg.read_game(os.path.join(folder, "world")), names)
        info = lp.info_texts(names[0], charsummary.unpack(summaries[names[0]])[0])
        sky = numpy.array(pregame_picture.sky_colour())

        def select_shown():
            wrong[0] = lp.select_wrong(rw.screenshot(wid), width, height, rw.TOLERANCE, free_slot, info, sky,
                                       ground[1])
            return wrong[0] is None
        try:
            rw.poll("character select as composed", 30, select_shown)
        except SystemExit:
            print(wrong[0])
            raise
        # The selector's cards at rest, where the carousel puts them: each
        # character's portrait shows it over its map's region art (neither
        # the plain card art nor the art alone); an empty slot's plain card
        # art. The world's character is taller than the portrait's camera
        # frames, so its body covers its card's art as it fades in.
        arts = [lp.card_region_art(charsummary.unpack(summaries[n])[0]["value16"]) for n in names]
        arts += [None] * (pt.account_slots() - len(names))

        def cards_shown():
            wrong[0] = lp.cards_wrong(rw.screenshot(wid), width, height, rw.TOLERANCE, arts, 0,
                                      range(len(names), len(arts)))
            return wrong[0] is None
        try:
            rw.poll("character select's cards as composed", 30, cards_shown)
        except SystemExit:
            print(wrong[0])
            raise
        # The chosen character stands in the stage's middle, where the empty
        # stage shows only its sky.
        def character_shown():
            picture = rw.screenshot(wid)
            if picture is None:
                return False
            box, wrong[0] = stage_figure(picture, sky)
            if box is None:
                return False
            # Its skin and hair show their dyes, not unpainted texture, all
            # over it down to the horizon.
            wrong[0] = dyes_wrong(picture, box, sky, dyes)
            first[0] = picture
            return wrong[0] is None
        dyes = lp.character_dyes(charsummary.unpack(summaries[names[0]])[0]["word0"])
        first = [None]
        try:
            rw.poll("the chosen character on character select's stage", 30, character_shown)
        except SystemExit:
            print(wrong[0])
            raise
        top = lp.selector_box(width, height)[1] + lp.selector_bar_rows()
        whole, why = figure_feet(first[0], top, dyes)
        print(why)
        if not whole:
            rw.fail("the chosen character runs off the window's bottom at the stage's default zoom")
        clear, why = head_clear(first[0], top, sky)
        print(why)
        if not clear:
            rw.fail("the chosen character's head reaches the selector at the stage's default zoom")
        # The next character stands whole too: the right arrow chooses the
        # next card, and the stage turns from the first character to a
        # figure in the next one's dyes with no unpainted texture on it.
        # Two characters' hair and skin may be near the same shade, so the
        # first is told by its picture rather than by its dyes.
        if len(names) > 1:
            subprocess.run(["xdotool", "key", "Right"], capture_output=True)
            next_dyes = lp.character_dyes(charsummary.unpack(summaries[names[1]])[0]["word0"])

            def next_shown():
                picture = rw.screenshot(wid)
                if picture is None:
                    return False
                box, wrong[0] = stage_figure(picture, sky)
                if box is None:
                    return False
                x0, y0, x1, y1 = box
                changed = numpy.abs(picture[y0:y1, x0:x1, :3].astype(int) -
                                    first[0][y0:y1, x0:x1, :3].astype(int)).max(axis=2) > rw.TOLERANCE
                # Over either figure: the two stand about as tall, much of
                # the box round them is the sky in both.
                figures = numpy.zeros(changed.shape, bool)
                for shown in (picture, first[0]):
                    _, mask = lp._figure(shown, box, sky, rw.TOLERANCE)
                    if mask is not None:
                        figures |= mask
                if not figures.any() or changed[figures].mean() < 0.5:
                    wrong[0] = "character select: the first character still stands on the stage"
                    return False
                wrong[0] = lp.stage_character_unpainted(picture, box, sky, rw.TOLERANCE) or \
                    dyes_wrong(picture, box, sky, next_dyes)
                if wrong[0] is None:
                    clear, why = head_clear(picture, box[1], sky)
                    wrong[0] = None if clear else why
                return wrong[0] is None
            try:
                rw.poll("the next character on character select's stage", 30, next_shown)
            except SystemExit:
                print(wrong[0])
                raise
        # Each listed character stands as its model, built from its summary
        # on the world's composites: every part joins it, with its textures.
        with open(log_path, encoding="utf-8", errors="replace") as f:
            log = f.read()
        for bad in ("Character select: no model for", "Character model: no composite", "Composite item",
                    "Model: load failed", "left out of the combination", "Texture 'char-", "ProcessBlt()"):
            if bad in log:
                rw.fail("character select's models: the client logged \"%s\"" % bad)
        with open(os.path.join(folder, "logs", "serve.log"), encoding="utf-8", errors="replace") as f:
            if f.read().split("\n").count("auth 56") != 1:
                rw.fail("not one login reached the world")
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    rw.finish(process, "SIGTERM")


def main(argv):
    return rw.main_in_folder(argv, __doc__, "tq-run-login-", run)

if __name__ == "__main__":
    sys.exit(main(sys.argv))
