"""The texts of the login screen and of character select as the world's
forms, texts and fonts make them (text_picture.py), for the road tests.

The login control's labels stand on the login dialog's art: around each
label's text (its ink and three pixels beyond) the box must show the
dialog's colour with the text composed over it. Character select's slot count stands on the pregame's sky: its
rectangle must show the sky's colour (pregame_picture.py) with the text
"characters of slots" composed over it."""

import numpy

import pregame_picture
import text_picture as tp
from worldlib import loginforms, uiforms

# CtlText's layout of the labels (centred down) and of the slot count
# (centred across); their text styles (the labels keep the root's).
LABEL_FLAGS, LABEL_STYLE = tp.VCENTRE, 0
SLOT_COUNT_FLAGS, SLOT_COUNT_STYLE = tp.CENTRE, 8
LABELS = (("TxtAccount", 171), ("TxtPassword", 172))
RING = 3
SLOT_COUNT_TEXT = 41843


def _form(name):
    return {c[0]: c[1:6] for c in dict((f[0], f[2]) for f in uiforms.FORMS)[name]}


def _most(pixels):
    """The colour most of PIXELS (n, 3) show."""
    colours, counts = numpy.unique(pixels.reshape(-1, 3), axis=0, return_counts=True)
    return colours[counts.argmax()]


def _compose(background, style, flags, text, box, height):
    """BACKGROUND (rgb) over BOX (x0, y0, x1, y1 from the top left) with
    TEXT laid out in it: the box's picture."""
    x0, y0, x1, y1 = box
    font, colour = tp.style_font(style)
    picture = numpy.zeros((y1 - y0, x1 - x0, 3), dtype=numpy.float64)
    background = numpy.asarray(background, dtype=numpy.float64)
    # One colour, or one for each row (the dialog's art darkens downwards).
    picture[:, :] = background[:, None, :] if background.ndim == 2 else background
    tp.draw(picture, font, [ord(c) for c in text], (x0, height - y1, x1, height - y0), flags, colour,
            height, (x0, y0))
    return numpy.rint(picture).astype(numpy.int16)


# The login dialog's client area within its rectangle (its look's borders
# without a caption): left, top, right.
DIALOG_INSETS = (14, 10, 14)


def _across(x, w, letters, size, parent):
    """Left and right of a control of a form SIZE wide in a PARENT as wide,
    by its anchors."""
    if "L" in letters and "R" in letters:
        return x, parent - (size - (x + w))
    if "R" in letters:
        return parent - (size - x), parent - (size - (x + w))
    return x, x + w


def login_labels(width, height):
    """(name, box, text) of the login control's labels: the dialog centred,
    the control along the top of its client area, the labels across it by
    their anchors."""
    screen_w, screen_h = uiforms.SCREEN
    x, y, w, _, _ = _form("ActFrLogin")["Login"]
    left, top, right = DIALOG_INSETS
    dx, dy = x + (width - screen_w) // 2 + left, y + (height - screen_h) // 2 + top
    client = w - left - right
    cx, cy, cw, _, letters = _form("ActDlgLogin")["Login"]
    cx0, cx1 = _across(cx, cw, letters, loginforms.LOGIN[0], client)
    out = []
    for name, text in LABELS:
        lx, ly, lw, lh, letters = _form("ActCtlLogin")[name]
        lx0, lx1 = _across(lx, lw, letters, loginforms.LOGIN_CONTROL[0], cx1 - cx0)
        x0, y0 = dx + cx0 + lx0, dy + cy + ly
        out.append((name, (x0, y0, dx + cx0 + lx1, y0 + lh), loginforms.TEXTS[text]))
    return out


def labels_wrong(picture, width, height, tolerance):
    """What is wrong with the labels PICTURE shows, or None."""
    if picture is None or picture.shape != (height, width, 3):
        return "no picture of %d x %d" % (width, height)
    for name, (x0, y0, x1, y1), text in login_labels(width, height):
        shown = picture[y0:y1, x0:x1]
        # The dialog's colour in each row: what most of the row shows (the
        # text covers little of it).
        background = numpy.array([_most(row) for row in shown])
        want = _compose(background, LABEL_STYLE, LABEL_FLAGS, text, (x0, y0, x1, y1), height)
        ink = numpy.abs(want - background[:, None, :]).max(axis=2) > 0
        if not ink.any():
            return "%s: nothing composed" % name
        # The text and a ring of RING pixels around it; beyond, the dialog's
        # art shows its own marks, which nobody composes yet.
        near = ink.copy()
        for _ in range(RING):
            grown = near.copy()
            grown[1:] |= near[:-1]
            grown[:-1] |= near[1:]
            grown[:, 1:] |= near[:, :-1]
            grown[:, :-1] |= near[:, 1:]
            near = grown
        diff = numpy.where(near, numpy.abs(shown - want).max(axis=2), 0)
        if int(diff.max()) > tolerance:
            y, x = numpy.unravel_index(diff.argmax(), diff.shape)
            return "%s %r: %d pixels differ, first at (%d, %d): shown %s, composed %s" % (
                name, text, int((diff > tolerance).sum()), x0 + x, y0 + y, shown[y, x].tolist(), want[y, x].tolist())
    return None


def slot_count_box(width, height):
    x, y, w, h, letters = _form("UiCharSelect")["SlotCount"]
    assert letters == "LT", letters
    return x, y, x + w, y + h


def account_slots():
    """The demo account's character slots: its login's feature 1 (extra
    slots) plus the two every account has."""
    import os
    import sys
    peers = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                         "tests", "peers")
    if peers not in sys.path:
        sys.path.insert(0, peers)
    from tqpeer.scripts import auth
    return dict(auth.LOGIN_FEATURES).get(1, 0) + 2


def slot_count_wrong(picture, width, height, characters, tolerance, slots=None):
    """What is wrong with the slot count PICTURE shows for CHARACTERS
    characters of the account's SLOTS (account_slots() unless given), or
    None."""
    if picture is None or picture.shape != (height, width, 3):
        return "no picture of %d x %d" % (width, height)
    slots = account_slots() if slots is None else slots
    x0, y0, x1, y1 = box = slot_count_box(width, height)
    shown = picture[y0:y1, x0:x1]
    text = loginforms.TEXTS[SLOT_COUNT_TEXT].replace("%num1%", str(slots)).replace("%num2%", str(characters))
    want = _compose(pregame_picture.sky_colour(), SLOT_COUNT_STYLE, SLOT_COUNT_FLAGS, text, box, height)
    diff = numpy.abs(shown - want).max(axis=2)
    if int(diff.max()) <= tolerance:
        return None
    y, x = numpy.unravel_index(diff.argmax(), diff.shape)
    return "slot count %r: %d pixels differ, first at (%d, %d): shown %s, composed %s" % (
        text, int((diff > tolerance).sum()), x0 + x, y0 + y, shown[y, x].tolist(), want[y, x].tolist())
