"""The login dialog as the world's forms, looks, art and fonts make it:
the dialog's nine-part frame (the look grows the window by 3 at the sides,
12 above and 5 below), the two edit fields' art and the two buttons' art,
each a nine-part border whose corners are a third of the art
(ui/controls/tests/gl/uictlgl_compose.py reads the art the
world writes), the two labels and the remember box with its mark and
label (text_picture.py lays the texts out), the fields' insides before
anything is typed, and the options button with its label; character
select's buttons with their texts likewise, its sort control and status
list (drop lists with their chosen texts), its info panel, and on both
screens the network status indicator in the lower left with or without its
download icon. Not composed: the selector's cards (the card carousel, with
its fading and scrolling borders) and the stage behind, where the chosen
character's model stands."""

import math
import os
import sys

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(os.path.dirname(TOOLS), "ui", "controls", "tests", "gl"))
import uictlgl_compose as uc  # noqa: E402
import text_picture as tp  # noqa: E402
from worldlib import loginforms, uiforms  # noqa: E402

FRAME_ART, EDIT_ART, EDIT_FOCUSED_ART, BUTTON_ART = (134710, 128, 128), (134716, 32, 16), (134717, 32, 16), \
    (134705, 32, 32)
# The dialog's look without a caption: client insets left, top, right,
# bottom; the frame's art beyond the window: left, top, right, bottom.
DIALOG_INSETS = (14, 10, 14, 16)
FRAME_GROWN = (3, 12, 3, 5)
# The labels: CtlText centred down in the root's text style.
LABELS = (("TxtAccount", 171), ("TxtPassword", 172))
LABEL_STYLE = 0
# The remember box: its face one pixel in (blue while checked), the mark's
# image (18 x 18 of the art's 21 x 21: the third while checked) centred
# down on the left, the label 22 in, white with the soft shadow.
CHECKS_ART, CHECK_CELL, CHECK_SIZE, CHECK_GAP = (134699, 128, 32), 21, 18, 22
CHECKED_FACE, CHECKED_IMAGE = 0xFF34486E, 2
REMEMBER_TEXT = 175
CREATE_TEXT, PLAIN_FACE = 174, 0xFF404040
LOGIN_TEXT, LOGIN_STYLE = 173, 1
OPTIONS_ART = (134705, 32, 32)
OPTIONS_TEXT = 1345


def _form(name):
    return {c[0]: c[1:6] for c in dict((f[0], f[2]) for f in uiforms.FORMS)[name]}


def place(form_size, parent, rect):
    """A control's box (x0, y0, x1, y1) in a parent of PARENT (w, h) from
    its form RECT (x, y, w, h, anchors) in a form of FORM_SIZE."""
    x, y, w, h, letters = rect
    fw, fh = form_size
    pw, ph = parent

    def axis(a, size, lo, hi, form, room):
        if lo in letters and hi in letters:
            return a, room - (form - (a + size))
        if hi in letters and lo not in letters:
            return room - (form - a), room - (form - (a + size))
        if lo not in letters and hi not in letters and letters:
            # Anchored on the other axis only: it keeps its place about the
            # middle.
            shift = (room - form) // 2
            return a + shift, a + size + shift
        return a, a + size
    x0, x1 = axis(x, w, "L", "R", fw, pw)
    y0, y1 = axis(y, h, "T", "B", fh, ph)
    return x0, y0, x1, y1


def dialog_boxes(width, height):
    """Boxes on the screen, top-left origin: 'dialog' (its window), and the
    controls the login dialog shows, by name."""
    screen_w, screen_h = uiforms.SCREEN
    x, y, w, h, _ = _form("ActFrLogin")["Login"]
    dx, dy = x + (width - screen_w) // 2, y + (height - screen_h) // 2
    left, top, right, bottom = DIALOG_INSETS
    cx, cy = dx + left, dy + top
    client = (w - left - right, h - top - bottom)
    boxes = {"dialog": (dx, dy, dx + w, dy + h)}
    dialog = _form("ActDlgLogin")
    for name in ("BtnLogin", "BtnCreate", "Login", "BtnNetDiag"):
        x0, y0, x1, y1 = place(loginforms.LOGIN, client, dialog[name])
        boxes[name] = (cx + x0, cy + y0, cx + x1, cy + y1)
    lx, ly, lx1, ly1 = boxes["Login"]
    control = _form("ActCtlLogin")
    for name in ("EditAccount", "EditPassword", "BtnRemember", "TxtAccount", "TxtPassword"):
        x0, y0, x1, y1 = place(loginforms.LOGIN_CONTROL, (lx1 - lx, ly1 - ly), control[name])
        boxes[name] = (lx + x0, ly + y0, lx + x1, ly + y1)
    return boxes


def layout_wrong(width, height):
    """What is wrong with the login dialog's layout on a WIDTH x HEIGHT
    screen (a control past the client area, the buttons over each other),
    or None."""
    boxes = dialog_boxes(width, height)
    dx0, dy0, dx1, dy1 = boxes["dialog"]
    left, top, right, bottom = DIALOG_INSETS
    client = (dx0 + left, dy0 + top, dx1 - right, dy1 - bottom)
    for name, (x0, y0, x1, y1) in boxes.items():
        if name != "dialog" and (x0 < client[0] or y0 < client[1] or x1 > client[2] or y1 > client[3]):
            return "%s %s reaches past the dialog's client area %s" % (name, (x0, y0, x1, y1), client)
    a, b = boxes["BtnLogin"], boxes["BtnCreate"]
    if a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]:
        return "BtnLogin %s and BtnCreate %s overlap" % (a, b)
    return None


def thirds_by_parts(picture, box, art, aw, ah):
    """A nine-part border drawn part by part: each part is its own quad, so
    the device picks each one's filter on its own (a corner drawn at its
    size stays sharp where the middle shrinks). A pixel on a seam that
    falls between pixel centres may come from either part."""
    x0, y0, x1, y1 = box
    us, vs = uc.thirds_knots(x0, x1, aw), uc.thirds_knots(y0, y1, ah)
    xs, ys = [x0, us[1][0], us[2][0], x1], [y0, vs[1][0], vs[2][0], y1]
    for j in range(3):
        for i in range(3):
            a, b = math.ceil(xs[i] - 0.5), math.ceil(xs[i + 1] - 0.5)
            c, d = math.ceil(ys[j] - 0.5), math.ceil(ys[j + 1] - 0.5)
            if b > a and d > c:
                picture.texels(a, c, b, d, art, us, vs)
    for x in xs[1:3]:
        if x != int(x):
            picture.unsure[y0:y1, int(x)] = True
    for y in ys[1:3]:
        if y != int(y):
            picture.unsure[int(y), x0:x1] = True


def options_box(width, height):
    return place(uiforms.SCREEN, (width, height), _form("ActFrLogin")["OptionsBtn"])


def compose_art(width, height, background, focused=None):
    """The picture of the dialog's art over BACKGROUND (rgb), and the mask
    of pixels whose colour the art fixes."""
    boxes = dialog_boxes(width, height)
    picture = uc.Picture(height, width)
    picture.rgb[:, :] = background
    arts = {}

    def thirds(box, art):
        base_id, aw, ah = art
        if base_id not in arts:
            arts[base_id] = uc.art_rgb(TOOLS, base_id)
        x0, y0, x1, y1 = box
        picture.texels(x0, y0, x1, y1, arts[base_id], uc.thirds_knots(x0, x1, aw), uc.thirds_knots(y0, y1, ah))

    dx0, dy0, dx1, dy1 = boxes["dialog"]
    gl, gt, gr, gb = FRAME_GROWN
    frame = (dx0 - gl, dy0 - gt, dx1 + gr, dy1 + gb)
    thirds(frame, FRAME_ART)
    for name in ("EditAccount", "EditPassword"):
        thirds(boxes[name], EDIT_FOCUSED_ART if name == focused else EDIT_ART)
    # The login button: off until a password is typed, its label in text
    # style 1 centred in its client area. Its 32-row art shrinks into 30
    # rows, so it is drawn part by part and its mixed rows (the label's
    # middle among them) are left out.
    if BUTTON_DISABLED_ART[0] not in arts:
        arts[BUTTON_DISABLED_ART[0]] = uc.art_rgb(TOOLS, BUTTON_DISABLED_ART[0])
    thirds_by_parts(picture, boxes["BtnLogin"], arts[BUTTON_DISABLED_ART[0]], *BUTTON_DISABLED_ART[1:])
    x0, y0, x1, y1 = boxes["BtnLogin"]
    l, t, r, b = BUTTON_BORDER
    font, _ = tp.style_font(LOGIN_STYLE)
    codes = [ord(c) for c in loginforms.TEXTS[LOGIN_TEXT]]
    for start, n, x, y, _ in tp.lines(font, codes, (x0 + l, height - (y1 - b), x1 - r, height - (y0 + t)),
                                      tp.CENTRE | tp.VCENTRE):
        raster = numpy.pad(font.raster(codes[start:start + n]), ((0, 0), (1, 0)))
        picture.text(raster, uc.shadow_texels(raster, BUTTON_TEXT_DISABLED), x - 1, height - (y + font.height))
    # The create button has no art of the look: the engine's face one
    # pixel in, its label centred on it.
    x0, y0, x1, y1 = boxes["BtnCreate"]
    picture.solid(x0 + 1, y0 + 1, x1 - 1, y1 - 1, PLAIN_FACE)
    font, _ = tp.style_font(LABEL_STYLE)
    codes = [ord(c) for c in loginforms.TEXTS[CREATE_TEXT]]
    for start, n, x, y, _ in tp.lines(font, codes, (x0, height - y1, x1, height - y0), tp.CENTRE | tp.VCENTRE):
        raster = numpy.pad(font.raster(codes[start:start + n]), ((0, 0), (1, 0)))
        picture.text(raster, uc.shadow_texels(raster, 0xFFFFFFFF), x - 1, height - (y + font.height))
    font, colour = tp.style_font(LABEL_STYLE)
    for name, text in LABELS:
        x0, y0, x1, y1 = boxes[name]
        tp.draw(picture.rgb, font, [ord(c) for c in loginforms.TEXTS[text]], (x0, height - y1, x1, height - y0),
                tp.VCENTRE, colour, height)
    x0, y0, x1, y1 = boxes["BtnRemember"]
    picture.solid(x0 + 1, y0 + 1, x1 - 1, y1 - 1, CHECKED_FACE)
    if CHECKS_ART[0] not in arts:
        arts[CHECKS_ART[0]] = uc.art_rgb(TOOLS, CHECKS_ART[0])
    top, left = y0 + (y1 - y0 - CHECK_SIZE) // 2, CHECKED_IMAGE * CHECK_CELL
    picture.texels(x0, top, x0 + CHECK_SIZE, top + CHECK_SIZE, arts[CHECKS_ART[0]],
                   [(x0, left + 0.5), (x0 + CHECK_SIZE, left + CHECK_CELL - 0.5)],
                   [(top, 0.5), (top + CHECK_SIZE, CHECK_CELL - 0.5)])
    codes = [ord(c) for c in loginforms.TEXTS[REMEMBER_TEXT]]
    for start, n, x, y, _ in tp.lines(font, codes, (x0 + CHECK_GAP, height - y1, x1, height - y0), tp.VCENTRE):
        raster = numpy.pad(font.raster(codes[start:start + n]), ((0, 0), (1, 0)))
        picture.text(raster, uc.shadow_texels(raster, 0xFFFFFFFF), x - 1, height - (y + font.height))
    # The options button in the lower right: its art and its label as a
    # button's, centred in its client area.
    if OPTIONS_ART[0] not in arts:
        arts[OPTIONS_ART[0]] = uc.art_rgb(TOOLS, OPTIONS_ART[0])
    options = options_box(width, height)
    thirds_by_parts(picture, options, arts[OPTIONS_ART[0]], *OPTIONS_ART[1:])
    button_label(picture, options, OPTIONS_TEXT, True, height)
    mask = numpy.zeros((height, width), bool)
    fx0, fy0, fx1, fy1 = frame
    mask[fy0:fy1, fx0:fx1] = True
    ox0, oy0, ox1, oy1 = options
    mask[oy0:oy1, ox0:ox1] = True
    # The diagnostics link's label is the text button's own drawing, not
    # composed here: its box is left out.
    lx0, ly0, lx1, ly1 = boxes["BtnNetDiag"]
    mask[ly0:ly1, lx0:lx1] = False
    # The fields' insides count too: before anything is typed neither field
    # has the focus, so no caret blinks and no text shows in them.
    return picture, mask & ~picture.unsure, boxes


def art_wrong(shown, width, height, tolerance, focused=None, ground=None):
    """What is wrong with the login dialog SHOWN (the remember box
    checked; given GROUND, the stage's near ground, the status indicator in
    the lower left too), or None."""
    if shown is None or shown.shape != (height, width, 3):
        return "no picture of %d x %d" % (width, height)
    if ground is not None:
        under = numpy.zeros((height, width, 3))
        under[:, :] = ground
        wrong = status_wrong(shown, under, tolerance, width, height)
        if wrong:
            return "login screen: " + wrong
    picture, mask, _ = compose_art(width, height, numpy.zeros(3), focused)
    want = numpy.rint(picture.rgb).astype(numpy.int64)
    diff = numpy.where(mask, numpy.abs(shown.astype(numpy.int64) - want).max(axis=2), 0)
    if not mask.any():
        return "nothing composed"
    if int(diff.max()) <= tolerance:
        return None
    y, x = numpy.unravel_index(diff.argmax(), diff.shape)
    return ("login screen's dialog and options button: %d of %d pixels differ, first at (%d, %d): "
            "shown %s, composed %s") % (
        int((diff > tolerance).sum()), int(mask.sum()), x, y, shown[y, x].tolist(), want[y, x].tolist())


# Character select's buttons: (form child, text, enabled). Create stays off
# while every slot is taken.
SELECT_BUTTONS = (("CharCreate", 447, False), ("CharDelete", 448, True), ("Logout", 450, True),
                  ("Play", 451, True), ("EditAcct", 449, True), ("CharRename", 87533, True))
BUTTON_DISABLED_ART = (134703, 32, 32)
# A button's label: its client area within the box (left, top, right,
# bottom), centred both ways, white (grey while disabled), soft-shadowed.
BUTTON_BORDER = (10, 9, 10, 11)
BUTTON_TEXT, BUTTON_TEXT_DISABLED = 0xFFFFFFFF, 0xFFA0A0A0
BUTTON_STYLE = 0
# The lower left corner holds the pregame's network status indicator
# ("DnStat"), whose download icon (art 8976, 16 x 16, centred) shows while
# files arrive and for a few seconds after. The icon's texels are sampled
# half a texel up and left of each pixel's centre, with the texture
# wrapping: each pixel is the mean of four texels, the top row and the left
# column mixed with the bottom row and the right column.
STATUS_ICON_ART, STATUS_ICON_SIDE = 8976, 16


def button_label(picture, box, text, enabled, height):
    """A button's label: centred in its client area, white (grey while
    disabled) with the soft shadow."""
    font, _ = tp.style_font(BUTTON_STYLE)
    x0, y0, x1, y1 = box
    codes = [ord(c) for c in loginforms.TEXTS[text]]
    l, t, r, b = BUTTON_BORDER
    rect = (x0 + l, height - (y1 - b), x1 - r, height - (y0 + t))
    for start, n, x, y, _ in tp.lines(font, codes, rect, tp.CENTRE | tp.VCENTRE):
        raster = numpy.pad(font.raster(codes[start:start + n]), ((0, 0), (1, 0)))
        picture.text(raster, uc.shadow_texels(raster, BUTTON_TEXT if enabled else BUTTON_TEXT_DISABLED),
                     x - 1, height - (y + font.height))


# Drop lists: art 134713 as a nine-part border, the chosen item's text in
# the client area (insets left, bottom, right, top) centred down, white
# with the hard shadow (one pixel down and right). A list is as wide as its
# widest item and as high as a line, with the insets.
DROP_ART, DROP_INSETS = (134713, 128, 32), (14, 9, 36, 11)
SORT_LABEL, SORT_ITEMS, SORT_STYLE = 36213, (33901, 33903, 34767), 8
STATUS_ITEM = 71971
# The info panel: its texts stacked from its top, 15 in, half a line apart;
# the name in style 8, the others in the root's style.
INFO_MARGIN, INFO_NAME_STYLE, INFO_STYLE = 15, 8, 0


def hard_shadow_texels(raster, colour):
    """The glyph page of a raster in a colour with the hard shadow: the
    coverage of the pixel up and left picks one of 16 strengths of black
    under the text."""
    a, text = colour >> 24, [colour >> 16 & 255, colour >> 8 & 255, colour & 255]
    t = numpy.zeros_like(raster)
    t[1:, 1:] = raster[:-1, :-1]
    alpha = numpy.where(raster >= 255, a, raster * a // 255)
    black = (16 * (t // 16)) * a // 255
    cover = 255 - (255 - black) * (255 - alpha) // 255
    shadowed = t > 0
    chans = [numpy.where(shadowed, numpy.where(cover > 0, c * alpha // numpy.maximum(cover, 1), c), c) for c in text]
    return uc.four(numpy.where(shadowed, cover, alpha)), uc.four(chans[0]), uc.four(chans[1]), uc.four(chans[2])


def drop_list(picture, arts, box, text, height):
    """A drop list showing TEXT (an id of loginforms.TEXTS) in BOX."""
    if DROP_ART[0] not in arts:
        arts[DROP_ART[0]] = uc.art_rgb(TOOLS, DROP_ART[0])
    thirds_by_parts(picture, box, arts[DROP_ART[0]], *DROP_ART[1:])
    font, _ = tp.style_font(BUTTON_STYLE)
    x0, y0, x1, y1 = box
    l, b, r, t = DROP_INSETS
    codes = [ord(c) for c in loginforms.TEXTS[text]]
    for start, n, x, y, _ in tp.lines(font, codes, (x0 + l, height - (y1 - b), x1 - r, height - (y0 + t)),
                                      tp.VCENTRE):
        raster = font.raster(codes[start:start + n])
        texels = hard_shadow_texels(raster, 0xFFFFFFFF)
        top = height - (y + font.height)
        picture.text(raster, texels, x, top)
        # Where the text covers what lies under it, the art's mixed pixels
        # (a shrunk list's middle) no longer matter.
        h, w = raster.shape
        opaque = (texels[0] == 255) & (raster == 255)
        picture.unsure[top:top + h, x:x + w] &= ~opaque


def sort_boxes(width, height):
    """The sort control's label and list boxes: one row, the label centred
    down on the left, the list half a line after it against the top."""
    x0, y0, x1, y1 = place(uiforms.SCREEN, (width, height), _form("UiCharSelect")["Sort"])
    label_font, _ = tp.style_font(SORT_STYLE)
    _, label_w = label_font.measure([ord(c) for c in loginforms.TEXTS[SORT_LABEL]])
    top = y0 + (y1 - y0 - label_font.height) // 2
    label = (x0, top, x0 + label_w, top + label_font.height)
    font, _ = tp.style_font(BUTTON_STYLE)
    widest = max(font.measure([ord(c) for c in loginforms.TEXTS[t]])[1] for t in SORT_ITEMS)
    l, b, r, t = DROP_INSETS
    lx = label[2] + label_font.height // 2
    return label, (lx, y0, lx + l + r + widest, y0 + b + t + font.height)


def info_texts(name, summary):
    """The info panel's lines for the character NAME of SUMMARY (charsummary's
    unpacked form, of the world's demo character): (text, style) each."""
    from worldlib import content
    game = content.GAME
    level = loginforms.TEXTS[458].replace("%num1%", str(summary["five"]))
    location = loginforms.TEXTS[455].replace("%str1%", game.texts[game.map_name_text])
    assert (summary["word0"] >> 20) & 15 == game.profession and summary["four"] >= 11, summary
    assert summary["nibble"] == 1 and not summary["bit_a"], summary
    return [(name, INFO_NAME_STYLE), (game.texts[game.profession_text], INFO_STYLE),
            (loginforms.TEXTS[456], INFO_STYLE), (loginforms.TEXTS[11831], INFO_STYLE), (level, INFO_STYLE),
            (location, INFO_STYLE)]


def info_panel(picture, box, texts, height):
    x0, y0, x1, y1 = box
    top = float(y0)
    for text, style in texts:
        font, colour = tp.style_font(style)
        top += font.height / 2
        t = int(top)
        tp.draw(picture.rgb, font, [ord(c) for c in text], (x0 + INFO_MARGIN, height - (t + font.height), x1,
                                                             height - t), 0, colour, height)
        top += font.height


def status_box(width, height):
    form = {c[0]: c[1:6] for c in dict((f[0], f[2]) for f in uiforms.FORMS)["UiPregame"]}
    return place(uiforms.SCREEN, (width, height), form["DnStat"])


def status_icon():
    """The download icon as drawn: each pixel the mean of the texel under it
    and its neighbours above and to the left, wrapping."""
    art = uc.art_rgb(TOOLS, STATUS_ICON_ART).astype(numpy.float64)
    up = numpy.roll(art, 1, axis=0)
    return (art + up + numpy.roll(art, 1, axis=1) + numpy.roll(up, 1, axis=1)) / 4


def status_wrong(shown, under, tolerance, width, height):
    """What is wrong with the status indicator's box of SHOWN, which must
    show UNDER (rgb, the screen as composed beneath it) with or without the
    download icon centred in it, or None."""
    x0, y0, x1, y1 = status_box(width, height)
    ix, iy = (x0 + x1 - STATUS_ICON_SIDE) // 2, (y0 + y1 - STATUS_ICON_SIDE) // 2
    with_icon = under.copy()
    with_icon[iy:iy + STATUS_ICON_SIDE, ix:ix + STATUS_ICON_SIDE] = status_icon()
    best = None
    for want in (under, with_icon):
        diff = numpy.abs(shown[y0:y1, x0:x1].astype(numpy.int64) -
                         numpy.rint(want[y0:y1, x0:x1]).astype(numpy.int64)).max(axis=2)
        bad = int((diff > tolerance).sum())
        if bad == 0:
            return None
        best = bad if best is None else min(best, bad)
    return "the status indicator shows neither the ground nor its download icon: %d of %d pixels differ" % (
        best, (x1 - x0) * (y1 - y0))


def select_buttons(width, height):
    form = _form("UiCharSelect")
    return {name: place(uiforms.SCREEN, (width, height), form[name]) for name, _, _ in SELECT_BUTTONS}


# Character select's info panel background: its art and how far above the
# panel it reaches.
INFO_BACKGROUND_ART = 296984
INFO_BACKGROUND_ABOVE = 36


# The selector's background bar: its art, the art's size, how tall the bar
# is, how wide each cap is and where the cap's art ends.
SELECTOR_BAR_ART = 200570
SELECTOR_BAR_HEIGHT = 256
SELECTOR_BAR_CAP = 502
SELECTOR_BAR_CAP_U = 0.98046875


def selector_box(width, height):
    return place(uiforms.SCREEN, (width, height), _form("UiCharSelect")["Selector"])


def selector_bar(picture, mask, width, height):
    """The selector's bar along its upper edge, reaching below the selector:
    a left cap, the middle stretched from the cap's last column and the cap
    mirrored on the right."""
    x0, y0, x1, _ = selector_box(width, height)
    art = uc.art_rgb(TOOLS, SELECTOR_BAR_ART)
    ah, aw, _ = art.shape
    cap, cap_u = SELECTOR_BAR_CAP, SELECTOR_BAR_CAP_U
    if x1 - x0 < 2 * cap:
        cap = (x1 - x0) / 2
        cap_u = SELECTOR_BAR_CAP_U * cap / SELECTOR_BAR_CAP
    vs = [(y0, 1), (y0 + SELECTOR_BAR_HEIGHT, ah - 1)]
    # Only the rows the art covers opaque: it is clear further down, where
    # the stage shows through.
    bottom = y0 + selector_bar_rows()
    left, right = int(round(x0 + cap)), int(round(x1 - cap))
    picture.texels(x0, y0, left, bottom, art, [(x0, 1), (left, cap_u * aw)], vs)
    if right > left:
        picture.texels(left, y0, right, bottom, art, [(left, cap_u * aw), (right, cap_u * aw)], vs)
    picture.texels(right, y0, x1, bottom, art, [(right, cap_u * aw), (x1, 0)], vs)
    mask[y0:bottom, x0:x1] = True


def selector_bar_rows():
    """How many of the bar's rows, from its top, show its art opaque: a row
    samples the art at 1 + row x (art height - 2) / SELECTOR_BAR_HEIGHT, and
    filters it with the art row below."""
    from worldlib import skinpaint, uiart
    _, _, width, height = next(a for a in uiart.ART if a[0] == SELECTOR_BAR_ART)
    alpha = skinpaint.decode_file(uiart.skin(SELECTOR_BAR_ART, width, height))[:, :, 3]
    seen_through = numpy.nonzero(alpha.min(axis=1) < 255)[0]
    first_clear = int(seen_through[0]) if len(seen_through) else height
    return min(SELECTOR_BAR_HEIGHT, int((first_clear - 1.5) * SELECTOR_BAR_HEIGHT / (height - 2)) + 1)


def compose_select(width, height, free_slot=False, info=None, sky=None):
    """Character select's buttons (art and labels), its sort control and
    status list and, given INFO (the selected character's lines) and SKY
    (the sky's colour behind them), its info panel, and the mask of the
    pixels they fix."""
    picture = uc.Picture(height, width)
    mask = numpy.zeros((height, width), bool)
    selector_bar(picture, mask, width, height)
    arts = {}
    font, _ = tp.style_font(BUTTON_STYLE)
    boxes = select_buttons(width, height)
    for name, text, enabled in SELECT_BUTTONS:
        enabled = enabled or free_slot
        base_id, aw, ah = BUTTON_ART if enabled else BUTTON_DISABLED_ART
        if base_id not in arts:
            arts[base_id] = uc.art_rgb(TOOLS, base_id)
        x0, y0, x1, y1 = boxes[name]
        picture.texels(x0, y0, x1, y1, arts[base_id], uc.thirds_knots(x0, x1, aw), uc.thirds_knots(y0, y1, ah))
        button_label(picture, boxes[name], text, enabled, height)
        mask[y0:y1, x0:x1] = True
    form = _form("UiCharSelect")
    # The sort control's label over the sky and its list showing the first
    # order; the status list showing the first status.
    label, sort = sort_boxes(width, height)
    if sky is not None:
        x0, y0, x1, y1 = label
        picture.rgb[y0:y1, x0:x1] = sky
        font, colour = tp.style_font(SORT_STYLE)
        tp.draw(picture.rgb, font, [ord(c) for c in loginforms.TEXTS[SORT_LABEL]],
                (x0, height - y1, x1, height - y0), tp.VCENTRE, colour, height)
        mask[y0:y1, x0:x1] = True
    drop_list(picture, arts, sort, SORT_ITEMS[0], height)
    status = place(uiforms.SCREEN, (width, height), form["StatusOverride"])
    drop_list(picture, arts, status, STATUS_ITEM, height)
    for x0, y0, x1, y1 in (sort, status):
        mask[y0:y1, x0:x1] = True
    if info is not None and sky is not None:
        x0, y0, x1, y1 = box = place(uiforms.SCREEN, (width, height), form["Info"])
        picture.rgb[y0:y1, x0:x1] = sky
        # The panel's background art, stretched over the panel and the
        # strip above it.
        top = y0 - INFO_BACKGROUND_ABOVE
        art = uc.art_rgb(TOOLS, INFO_BACKGROUND_ART)
        picture.texels(x0, top, x1, y1, art, [(x0, 0.5), (x1, art.shape[1] - 0.5)],
                       [(top, 0.5), (y1, art.shape[0] - 0.5)])
        info_panel(picture, box, info, height)
        mask[top:y1, x0:x1] = True
    # The cards turn across the selector's middle: they are 0.4 of its
    # height, centred, and stay within its middle half as they turn.
    x0, y0, x1, y1 = selector_box(width, height)
    mask[y0 + (y1 - y0) // 4:y1 - (y1 - y0) // 4, x0:x1] = False
    return picture, mask & ~picture.unsure


def select_wrong(shown, width, height, tolerance, free_slot=False, info=None, sky=None, ground=None):
    """What is wrong with character select SHOWN (see compose_select; given
    GROUND, the stage's near ground, the status indicator too), or None."""
    if shown is None or shown.shape != (height, width, 3):
        return "no picture of %d x %d" % (width, height)
    picture, mask = compose_select(width, height, free_slot, info, sky)
    # The status indicator's box is held on its own, with or without its
    # icon, over the ground and Create's corner.
    x0, y0, x1, y1 = status_box(width, height)
    mask[y0:y1, x0:x1] = False
    if ground is not None:
        button = numpy.zeros((height, width), bool)
        bx0, by0, bx1, by1 = select_buttons(width, height)["CharCreate"]
        button[by0:by1, bx0:bx1] = True
        under = numpy.where(button[..., None], picture.rgb, ground)
        if picture.unsure[y0:y1, x0:x1].any():
            return "the status indicator's box lies on pixels the composition leaves open"
        wrong = status_wrong(shown, under, tolerance, width, height)
        if wrong:
            return "character select: " + wrong
    want = numpy.rint(picture.rgb).astype(numpy.int64)
    diff = numpy.where(mask, numpy.abs(shown.astype(numpy.int64) - want).max(axis=2), 0)
    if int(diff.max()) <= tolerance:
        return None
    y, x = numpy.unravel_index(diff.argmax(), diff.shape)
    return "character select: %d of %d pixels differ, first at (%d, %d): shown %s, composed %s" % (
        int((diff > tolerance).sum()), int(mask.sum()), x, y, shown[y, x].tolist(), want[y, x].tolist())


# --- The chosen character on the stage (its painted colours) ---------------
# The stage's lights and haze scale each painted colour: a character pixel
# is a dye times a factor in this range, within DYE_TOLERANCE per channel
# (block compression and the lights' tints on a dye's small channels).
DYE_FACTORS = (0.6, 2.0)
DYE_TOLERANCE = 12
# The share of the figure's pixels in the box that must show a dye, and of
# them one dye (the part that fills most of the box: the body, or the head
# where the stage frames the character close). Requiring the skin held
# only while the skin and hair dyes were near the same green.
DYE_SHARE, SKIN_SHARE = 0.98, 0.5
APPEARANCE_HAIR, APPEARANCE_SKIN = 1, 7


def _adjusted(rgb, record):
    """A colour through a colour record's adjustment: brightness and
    contrast about 128, then hue, saturation and value turned about the grey
    axis (on blue, green, red)."""
    brightness, contrast = (record[0] - 128) / 255.0, record[1] * 4 / 256.0
    hue, saturation, value = record[2] * 2 * math.pi / 256.0, record[3] * 4 / 256.0, record[4] * 2 / 256.0
    bgr = numpy.array(rgb[::-1], float)
    bgr = bgr * contrast + (brightness * 2 + 1 - contrast) * 128
    basis = numpy.array([[1 / math.sqrt(2), 0, -1 / math.sqrt(2)],
                         [-1 / math.sqrt(6), 2 / math.sqrt(6), -1 / math.sqrt(6)],
                         [1 / math.sqrt(3), 1 / math.sqrt(3), 1 / math.sqrt(3)]])
    c, s = math.cos(hue), math.sin(hue)
    turn = numpy.array([[saturation * c, saturation * s, 0], [-saturation * s, saturation * c, 0], [0, 0, value]])
    bgr = basis.T @ turn @ basis @ bgr
    return numpy.clip(bgr[::-1], 0, 255)


def character_dyes(word0):
    """The painted colours, (name, rgb), of a character of appearance
    WORD0 on the world's composites: its race's skin texture through its
    skin colour record, the hair texture through its hair colour record."""
    import genconsttables
    from worldlib import compositeworld
    tables = genconsttables.build()
    race, profession, sex = (word0 >> 30) & 3, (word0 >> 20) & 15, word0 & 1

    def choice(kind, value, first):
        # The value counts through the races' choices in turn.
        colour_race = race
        if profession:
            for r in range(3):
                count = tables["appearance"][kind][r][sex][profession - 1]
                if value < count:
                    colour_race = r
                    break
                value -= count
        start, count = tables["colorInfo"][colour_race * 11 + profession][first + 2 * sex:first + 2 * sex + 2]
        if not count:
            start, count = tables["colorInfo"][race * 11 + profession][first + 2 * sex:first + 2 * sex + 2]
        return start + value % count

    skin = tables["skinColorRecord"][choice(APPEARANCE_SKIN, (word0 >> 5) & 31, 4)]
    hair = tables["hairColorRecord"][choice(APPEARANCE_HAIR, (word0 >> 10) & 31, 0)]
    colours = compositeworld.COLOURS
    return [("skin", _adjusted(colours[compositeworld.SKIN[min(race, 1)]], skin)),
            ("hair", _adjusted(colours[compositeworld.HAIR_TEXTURE], hair))]


def stage_character_box(shown, top, sky, tolerance):
    """The box (x0, y0, x1, y1) of the stage's sky from row TOP down to the
    horizon, across the middle two fifths of SHOWN, where only the character
    stands before the sky."""
    h, w = shown.shape[:2]
    edge = numpy.abs(shown[top:, int(w * 0.05)].astype(float) - numpy.asarray(sky, float)).max(axis=1) > tolerance
    horizon = top + int(numpy.argmax(edge)) if edge.any() else h
    return (int(w * 0.3), top, int(w * 0.7), horizon)


def _figure(shown, box, sky, tolerance):
    """The BOX (x0, y0, x1, y1) of SHOWN as floats and the mask of the
    figure in it before a stage of colour SKY (None if there is none)."""
    x0, y0, x1, y1 = box
    region = shown[y0:y1, x0:x1].astype(float)
    # The stage's glow lays a faint halo round the figure, and its outline
    # mixes it with the sky: only pixels clearly off the sky and two away
    # from the outline are held.
    figure = numpy.abs(region - numpy.asarray(sky, float)).max(axis=2) > max(tolerance, DYE_TOLERANCE)
    padded = numpy.pad(figure, 2, mode="edge")
    h, w = figure.shape
    for dy in range(5):
        for dx in range(5):
            figure = figure & padded[dy:dy + h, dx:dx + w]
    return region, (figure if figure.any() else None)


def stage_character_wrong(shown, box, sky, dyes, tolerance):
    """What is wrong with the character standing in BOX (x0, y0, x1, y1) of
    SHOWN before a stage of colour SKY, or None: the pixels that differ from
    the sky must each be one of DYES lit, most of them one dye."""
    x0, y0, x1, y1 = box
    region, figure = _figure(shown, box, sky, tolerance)
    if figure is None:
        return "character select: no character before the stage's sky"
    pixels = region[figure]
    dyed = numpy.zeros(len(pixels), bool)
    shares = []
    for _, rgb in dyes:
        k = numpy.clip(pixels @ rgb / max(float(rgb @ rgb), 1.0), *DYE_FACTORS)
        this = numpy.abs(pixels - k[:, None] * rgb).max(axis=1) <= DYE_TOLERANCE
        shares.append(float(this.mean()))
        dyed |= this
    if dyed.mean() >= DYE_SHARE and max(shares) >= SKIN_SHARE:
        return None
    at = numpy.argwhere(figure)[numpy.argmin(dyed)]
    return ("character select: %.1f%% of the character's pixels show its dyes (%s), first not at (%d, %d): %s") % (
        100 * dyed.mean(), ", ".join("%s %s %.1f%%" % (n, numpy.rint(c).astype(int).tolist(), 100 * share)
                                     for (n, c), share in zip(dyes, shares)),
        x0 + at[1], y0 + at[0], region[tuple(at)].astype(int).tolist())


# Unpainted blit texels, lit, stay this dark; the darkest dye of the demo
# characters is far above it.
UNPAINTED_BRIGHTNESS = 24


def stage_character_unpainted(shown, box, sky, tolerance):
    """What shows unpainted texture on the character standing in BOX of
    SHOWN before a stage of colour SKY, or None: at most 1 - DYE_SHARE of
    the figure may be as dark as unpainted texels."""
    x0, y0, _, _ = box
    region, figure = _figure(shown, box, sky, tolerance)
    if figure is None:
        return "character select: no character before the stage's sky"
    dark = region.max(axis=2) < UNPAINTED_BRIGHTNESS
    share = float(dark[figure].mean())
    if share <= 1 - DYE_SHARE:
        return None
    at = numpy.argwhere(figure & dark)[0]
    return "character select: %.1f%% of the character's pixels are unpainted, first at (%d, %d): %s" % (
        100 * share, x0 + at[1], y0 + at[0], region[tuple(at)].astype(int).tolist())


# The selector's cards at rest, once their turn has ended: the carousel's
# own placement (ui/tests/gl/uicardgl_scene.py, ui/tests/uicardpath_oracle.py)
# over the selector's box, each card's picture a quad of its portrait, the
# chosen card larger (1.2) with its scrolling border along its rim.
sys.path.insert(0, os.path.join(os.path.dirname(TOOLS), "ui", "tests", "gl"))
import uicardgl_scene as card_scene  # noqa: E402
CARD_PARAMS = (0.4, 0.4, 0.0, 1.0, 1.0, 8)
CARD_EYE_Z = -1.3032253
CARD_CHOSEN_SCALE = 1.2
CARD_ART = 164398
# The region art of a card (by the region of the character's map).
CARD_REGION_ART = (164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420, 164408, 164416,
                   164412, 256676, 256674, 256670, 256672, 256678, 283980, 283986, 283982, 283984, 293931,
                   256674, 283984, 164412, 164400, 164400)


def card_pictures(width, height, count, chosen):
    """For each of COUNT cards (CHOSEN the selected one): the picture's
    texture coordinates at each window pixel it covers, as (ys, xs, u, v)."""
    x0, y0, x1, y1 = selector_box(width, height)
    w, h = x1 - x0, y1 - y0
    card_w, card_h, near, far, _, visible = CARD_PARAMS
    view_width, fov = card_scene.oracle.fit(card_h, w, h)
    points = card_scene.oracle.path(card_w, near, far, int(visible), view_width)
    half = 0.875 * card_w / 2, 0.875 * card_h / 2
    rx0, ry0, rx1, ry1 = -half[0], -half[1], half[0], half[1]
    out = []
    for i in range(count):
        raster = card_scene.Raster(w, h, CARD_EYE_Z, fov, (0, 0, 0))
        t = 0.5 - (count - 1) * 0.5 / (visible - 1) + i / (visible - 1)
        place = card_scene.Card({"fade": 1.0, "scale": CARD_CHOSEN_SCALE if i == chosen else 1.0}, points, t)
        quad = numpy.array([[rx0, ry1, card_scene.PICTURE_Z], [rx1, ry1, card_scene.PICTURE_Z],
                            [rx0, ry0, card_scene.PICTURE_Z], [rx1, ry0, card_scene.PICTURE_Z]])
        uv = numpy.array([[0, 0], [1, 0], [0, 1], [1, 1]], numpy.float64)
        raster.triangles(place.place(quad), uv, numpy.array([0, 1, 2, 2, 1, 3]), 0,
                         lambda a, dx, dy: (numpy.concatenate([a, numpy.zeros((len(a), 1))], axis=1),
                                            numpy.zeros(len(a), bool)))
        ys, xs = numpy.nonzero(raster.owner == 0)
        out.append((ys + y0, xs + x0, raster.colour[ys, xs, 0], raster.colour[ys, xs, 1]))
    return out


def card_region_art(summary_map):
    """The region art of a card whose character stands on SUMMARY_MAP."""
    from worldlib import gamedata
    missions = gamedata.constant_ids()["missions"]
    region = missions[summary_map]["region"] if summary_map < len(missions) else 7
    return CARD_REGION_ART[region if region < len(CARD_REGION_ART) else 7]


def _grown(mask, by):
    out = mask.copy()
    for _ in range(by):
        out = out | numpy.roll(out, 1, 0) | numpy.roll(out, -1, 0) | numpy.roll(out, 1, 1) | numpy.roll(out, -1, 1)
    return out


def card_places_wrong(shown, width, height, tolerance, pictures):
    """Where the cards stand: a ring 6 to 9 pixels around each picture (past
    its plate's rim) shows the selector's bar as composed, and no picture
    shows the bar."""
    picture = uc.Picture(height, width)
    selector_bar(picture, numpy.zeros((height, width), bool), width, height)
    bar = numpy.rint(picture.rgb).astype(numpy.int64)
    off = numpy.abs(shown.astype(numpy.int64) - bar).max(axis=2)
    cards = numpy.zeros((height, width), bool)
    for ys, xs, _, _ in pictures:
        cards[ys, xs] = True
    ring = _grown(cards, 9) & ~_grown(cards, 6) & ~picture.unsure
    bad = ring & (off > tolerance)
    if bad.any():
        y, x = numpy.unravel_index(numpy.argmax(bad), bad.shape)
        return "character select: %d of %d pixels around the cards are not the selector's bar, first at (%d, %d)" \
            % (int(bad.sum()), int(ring.sum()), x, y)
    for i, (ys, xs, _, _) in enumerate(pictures):
        bare = float((off[ys, xs] <= tolerance).mean())
        if bare > 0.05:
            return "character select: %.0f%% of card %d's picture is the selector's bar" % (100 * bare, i)
    return None


def cards_wrong(shown, width, height, tolerance, arts, chosen, held):
    """What is wrong with the cards of SHOWN, or None. ARTS has a card's
    region art for each character, None for an empty slot. A character's
    card shows its portrait, the region art with the character in front
    (a good part of the picture is neither the region art nor the plain
    card art): every listed character is drawn into its card, the chosen
    one and the others alike. The cards of HELD (indices), whose pictures
    are their art alone, and so the empty slots' plain card art, are held
    to TOLERANCE away from the picture's outline and the art's marks
    (sampled twice on their way, into the portrait and onto the card)."""
    if shown is None or shown.shape != (height, width, 3):
        return "no picture of %d x %d" % (width, height)
    plain = uc.art_rgb(TOOLS, CARD_ART)
    pictures = card_pictures(width, height, len(arts), chosen)
    wrong = card_places_wrong(shown, width, height, tolerance, pictures)
    if wrong:
        return wrong
    for i, (ys, xs, u, v) in enumerate(pictures):
        region_art = CARD_ART if arts[i] is None else arts[i]
        art = plain if arts[i] is None else uc.art_rgb(TOOLS, region_art)
        inside = numpy.zeros((height, width), bool)
        inside[ys, xs] = True
        # Two pixels in from the picture's outline.
        core = inside.copy()
        for dy, dx in ((-2, 0), (2, 0), (0, -2), (0, 2), (-2, -2), (2, 2), (-2, 2), (2, -2)):
            core &= numpy.roll(numpy.roll(inside, dy, 0), dx, 1)
        keep = core[ys, xs]
        want = card_scene.sample(art, u, v)
        # Away from the art's marks: a shift of a card pixel's footprint
        # (about 2.5 texels) changes nothing there.
        du, dv = 2.5 / art.shape[1], 2.5 / art.shape[0]
        for su, sv in ((du, 0), (-du, 0), (0, dv), (0, -dv), (du, dv), (-du, -dv), (du, -dv), (-du, dv)):
            keep &= numpy.abs(card_scene.sample(art, u + su, v + sv) - want).max(axis=1) <= tolerance
        got = shown[ys, xs].astype(numpy.float64)
        off = numpy.abs(got - want).max(axis=1)
        if arts[i] is not None and i not in held:
            # The chosen card's border runs along its rim.
            keep &= (u > 0.1) & (u < 0.9) & (v > 0.1) & (v < 0.9)
            other = float((off[keep] > 12).mean())
            plain_off = numpy.abs(got - card_scene.sample(plain, u, v)).max(axis=1)
            not_plain = float((plain_off[keep] > 12).mean())
            if other < 0.2 or not_plain < 0.5:
                return ("character select: card %d shows no character: %.0f%% of its picture differs from the "
                        "region art %d, %.0f%% from the plain card art" % (i, 100 * other, region_art,
                                                                          100 * not_plain))
            continue
        if i not in held:
            continue
        bad = keep & (off > tolerance)
        if bad.any():
            k = int(numpy.argmax(bad))
            return "character select: card %d: %d of %d pixels differ from art %d, first at (%d, %d): " \
                   "shown %s, composed %s" % (i, int(bad.sum()), int(keep.sum()), region_art, xs[k], ys[k],
                                             got[k].tolist(), numpy.rint(want[k]).tolist())
        if keep.sum() < 0.5 * len(ys):
            return "character select: card %d: only %d of %d pixels held" % (i, int(keep.sum()), len(ys))
    return None
