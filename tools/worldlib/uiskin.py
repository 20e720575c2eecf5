"""The world's interface skin: one set of art for every look (panels,
dialog frames and title bars, buttons in their states, edit fields, check
boxes, scroll bars, sliders, tabs, drop lists, tips, the card carousel, the
loading screen's pictures and bands, progress bars, cursors and the message
dialogs' icons), painted with skinpaint.py.

The looks draw most art as a nine-part border whose corners are a third of
the art, so borders, bevels and ornaments stay inside the outer third and
the middle third is even (it stretches). Dark slate bodies carry light text;
brass trims the edges. Every text colour the looks draw on a piece of art
is checked against the part of the art the text stands on
(TEXT_ON_ART): a contrast below MIN_CONTRAST stops the world's build."""

import numpy

from . import skinpaint as sp

MIN_CONTRAST = 4.5

# The palette.
NIGHT = 0x0A0D11
SLATE_TOP, SLATE_BOTTOM = 0x2A3442, 0x19202A
DEEP_TOP, DEEP_BOTTOM = 0x1A2029, 0x11151B
BRASS_DARK, BRASS, BRASS_LIGHT = 0x6A5030, 0xA8844A, 0xE0BC78
STEEL_LIGHT, STEEL_DARK = 0x6C7A8E, 0x0E1218
FIELD, FIELD_LINE = 0x0F1318, 0x4A5566
DISABLED_TOP, DISABLED_BOTTOM, DISABLED_LINE = 0x24272C, 0x1C1E22, 0x3A3E44


# ---------------------------------------------------------------- pieces

def panel(w, h, top=SLATE_TOP, bottom=SLATE_BOTTOM, trim=BRASS_DARK, light=STEEL_LIGHT):
    """A raised panel: a dark outline, a trim line, a bevel, a gradient."""
    p = sp.canvas(w, h)
    sp.vgradient(p, top, bottom)
    sp.ring(p, (0, 0, w, h), NIGHT)
    sp.ring(p, (1, 1, w - 1, h - 1), trim)
    sp.bevel(p, (2, 2, w - 2, h - 2), light, STEEL_DARK)
    return p


def sunken(w, h, body=FIELD, line=FIELD_LINE):
    """A field let into its surroundings: an outline, a shadow inside along
    the top and left, an even body."""
    p = sp.canvas(w, h, body)
    sp.ring(p, (0, 0, w, h), line)
    sp.fill(p, (1, 1, w - 1, 2), STEEL_DARK)
    sp.fill(p, (1, 1, 2, h - 1), STEEL_DARK)
    return p


def button(state):
    """A 32 x 32 button: "up", "down", "disabled", "default",
    "default-down"."""
    w = h = 32
    if state == "disabled":
        p = sp.canvas(w, h)
        sp.vgradient(p, DISABLED_TOP, DISABLED_BOTTOM)
        sp.ring(p, (0, 0, w, h), NIGHT)
        sp.ring(p, (1, 1, w - 1, h - 1), DISABLED_LINE)
        return p
    down = state.endswith("down")
    p = sp.canvas(w, h)
    if down:
        sp.vgradient(p, 0x1C232D, 0x2A3545)
    else:
        sp.vgradient(p, 0x3A485B, 0x232C39)
    sp.ring(p, (0, 0, w, h), NIGHT)
    trim = BRASS_LIGHT if state.startswith("default") else BRASS
    sp.ring(p, (1, 1, w - 1, h - 1), trim)
    if state.startswith("default"):
        sp.ring(p, (2, 2, w - 2, h - 2), BRASS_DARK)
        inner = (3, 3, w - 3, h - 3)
    else:
        inner = (2, 2, w - 2, h - 2)
    if down:
        sp.bevel(p, inner, STEEL_DARK, STEEL_LIGHT)
    else:
        sp.bevel(p, inner, STEEL_LIGHT, STEEL_DARK)
    return p


def check_box(state):
    """The 32 x 32 face of a check look: "up", "down", "disabled"."""
    if state == "disabled":
        return sunken(32, 32, DISABLED_BOTTOM, DISABLED_LINE)
    return sunken(32, 32, 0x141A22 if state == "down" else FIELD, BRASS if state == "down" else FIELD_LINE)


def tick(p, x0, y0, size, colour):
    """A check mark in the SIZE square at (x0, y0)."""
    xs, ys = sp.grid(size, size)
    u, v = xs / size, ys / size
    short = (numpy.abs(v - (u + 0.25)) < 0.11) & (u > 0.15) & (u < 0.45)
    long = (numpy.abs(v - (1.15 - u)) < 0.11) & (u >= 0.4) & (u < 0.88)
    mask = numpy.zeros(p.shape[:2], bool)
    mask[y0:y0 + size, x0:x0 + size] = short | long
    sp.mask_fill(p, mask, colour)


def button_checks():
    """Six 21 x 21 images in 128 x 32: off, off pushed, on, on pushed, and
    off and on while disabled."""
    p = sp.canvas(128, 32, NIGHT)
    for image in range(6):
        x = 21 * image
        disabled = image >= 4
        on = image in (2, 3, 5)
        pushed = image in (1, 3)
        line = DISABLED_LINE if disabled else (BRASS_LIGHT if pushed else BRASS)
        sp.fill(p, (x + 2, 2, x + 19, 19), DISABLED_BOTTOM if disabled else FIELD)
        sp.ring(p, (x + 2, 2, x + 19, 19), line)
        if on:
            tick(p, x + 4, 4, 13, 0x8A8A8A if disabled else BRASS_LIGHT)
    return p


def dialog(w=128, h=128, top=SLATE_TOP, bottom=SLATE_BOTTOM, studs=True):
    """A dialog's frame and body: a brass band, with corner studs where the
    art is drawn as a nine-part border (stretched whole they would swell)."""
    p = sp.canvas(w, h)
    sp.vgradient(p, top, bottom)
    sp.ring(p, (0, 0, w, h), NIGHT)
    sp.ring(p, (1, 1, w - 1, h - 1), BRASS_DARK)
    sp.ring(p, (2, 2, w - 2, h - 2), BRASS)
    sp.ring(p, (3, 3, w - 3, h - 3), BRASS_LIGHT)
    sp.ring(p, (4, 4, w - 4, h - 4), BRASS_DARK)
    sp.ring(p, (5, 5, w - 5, h - 5), NIGHT)
    for cx, cy in ((8, 8), (w - 12, 8), (8, h - 12), (w - 12, h - 12)) if studs else ():
        sp.fill(p, (cx, cy, cx + 4, cy + 4), BRASS_LIGHT)
    return p


def title_band(w, h):
    p = sp.canvas(w, h)
    sp.vgradient(p, 0x3E3120, 0x211A10)
    sp.ring(p, (0, 0, w, h), NIGHT)
    sp.fill(p, (1, 1, w - 1, 2), BRASS_LIGHT)
    sp.fill(p, (1, h - 3, w - 1, h - 2), BRASS)
    sp.fill(p, (1, h - 2, w - 1, h - 1), BRASS_DARK)
    return p


def close_box():
    """Three 16 x 16 images in 64 x 16: at rest, hovered, pushed; a cross."""
    p = sp.canvas(64, 16, NIGHT)
    xs, ys = sp.grid(16, 16)
    cross = ((numpy.abs(xs - ys) < 1.3) | (numpy.abs(xs + ys - 16) < 1.3)) & (xs > 3.5) & (xs < 12.5)
    for image, (ground, ink) in enumerate([(0x2A2F38, 0xD8D8D8), (0x4A3A22, BRASS_LIGHT), (0x161A20, BRASS)]):
        x = 16 * image
        sp.fill(p, (x + 1, 1, x + 15, 15), ground)
        sp.ring(p, (x, 0, x + 16, 16), BRASS_DARK)
        mask = numpy.zeros(p.shape[:2], bool)
        mask[:, x:x + 16] = cross
        sp.mask_fill(p, mask, ink)
    return p


def arrows(across):
    """Four 16 x 16 images in 64 x 16: back and forth, each at rest and
    pushed; triangles pointing up and down (left and right across)."""
    p = sp.canvas(64, 16, NIGHT)
    xs, ys = sp.grid(16, 16)
    for image in range(4):
        x = 16 * image
        pushed = image % 2 == 1
        sp.fill(p, (x, 0, x + 16, 16), 0x1C232D if pushed else 0x323E4E)
        sp.ring(p, (x, 0, x + 16, 16), BRASS_DARK)
        a, b = (xs, ys) if across else (ys, xs)
        forward = image >= 2
        depth = (a - 4) if forward else (12 - a)
        tri = (depth >= 0) & (depth <= 8) & (numpy.abs(b - 8) <= (8 - depth) * 0.6) & (a > 4) & (a < 12)
        mask = numpy.zeros(p.shape[:2], bool)
        mask[:, x:x + 16] = tri
        sp.mask_fill(p, mask, BRASS_LIGHT if pushed else 0xD8D8D8)
    return p


def tab(checked):
    p = sp.canvas(32, 32)
    if checked:
        sp.vgradient(p, 0x3A4759, SLATE_TOP)
    else:
        sp.vgradient(p, 0x1E252E, 0x161B22)
    sp.ring(p, (0, 0, 32, 32), NIGHT)
    sp.fill(p, (1, 1, 31, 3 if checked else 2), BRASS_LIGHT if checked else BRASS_DARK)
    return p


def chat_state():
    """Two 40 x 32 images in 64 x 64, one above the other: the closed chat
    (a dim speech bubble) and the open one (lit)."""
    p = sp.canvas(64, 64, NIGHT, 0)
    xs, ys = sp.grid(40, 32)
    bubble = (((xs - 20) / 15) ** 2 + ((ys - 13) / 9) ** 2 < 1) | ((ys >= 18) & (ys < 27) & (xs - 10 > ys - 18) &
                                                                     (xs < 18))
    for image, (ground, ink) in enumerate([(0x1C232D, 0x7A8494), (0x323E4E, BRASS_LIGHT)]):
        y = 32 * image
        sp.fill(p, (0, y, 40, y + 32), ground)
        sp.ring(p, (0, y, 40, y + 32), BRASS_DARK)
        mask = numpy.zeros(p.shape[:2], bool)
        mask[y:y + 32, 0:40] = bubble
        sp.mask_fill(p, mask, ink)
    return p


def tip(tinted):
    p = sp.canvas(32, 32, 0x1E1912 if tinted else 0x12161C)
    sp.ring(p, (0, 0, 32, 32), NIGHT)
    sp.ring(p, (1, 1, 31, 31), BRASS if tinted else 0x7A8494)
    return p


def glow():
    """Added over a hovered control: a faint warm light, brighter at its
    edge."""
    p = sp.canvas(32, 32, 0x1A160C)
    sp.ring(p, (0, 0, 32, 32), 0x3C3018)
    sp.ring(p, (1, 1, 31, 31), 0x2A2212)
    return p


def drop_list(state):
    """128 x 32: a field with the opening arrow at its right end."""
    body = {"rest": FIELD, "open": 0x161C24, "disabled": DISABLED_BOTTOM}[state]
    line = {"rest": FIELD_LINE, "open": BRASS, "disabled": DISABLED_LINE}[state]
    p = sunken(128, 32, body, line)
    sp.fill(p, (104, 4, 124, 28), 0x2A3442 if state != "disabled" else DISABLED_TOP)
    sp.ring(p, (104, 4, 124, 28), line)
    xs, ys = sp.grid(20, 24)
    tri = (ys > 9) & (ys < 16) & (numpy.abs(xs - 10) < (16 - ys) * 0.9)
    mask = numpy.zeros(p.shape[:2], bool)
    mask[4:28, 104:124] = tri
    sp.mask_fill(p, mask, BRASS_LIGHT if state != "disabled" else 0x70747A)
    return p


def slider(kind, enabled):
    if kind == "track":
        p = sunken(32, 16, FIELD if enabled else DISABLED_BOTTOM, FIELD_LINE if enabled else DISABLED_LINE)
        sp.fill(p, (4, 7, 28, 9), BRASS_DARK if enabled else DISABLED_LINE)
        return p
    p = sp.canvas(32, 32, NIGHT, 255)
    sp.vgradient(p, 0x4A5A70 if enabled else DISABLED_TOP, 0x2A3442 if enabled else DISABLED_BOTTOM, (8, 4, 24, 28))
    sp.ring(p, (8, 4, 24, 28), BRASS if enabled else DISABLED_LINE)
    return p


def ime_indicators():
    """17 x 17 images across 128 x 128: framed squares with a mark each."""
    p = sp.canvas(128, 128, NIGHT)
    for n in range(49):
        x, y = 17 * (n % 7), 17 * (n // 7)
        sp.fill(p, (x + 1, y + 1, x + 16, y + 16), 0x232C39)
        sp.ring(p, (x + 1, y + 1, x + 16, y + 16), BRASS_DARK)
        sp.fill(p, (x + 6, y + 6, x + 11, y + 11), [BRASS_LIGHT, 0x88B0D8, 0xB8D890][n % 3])
    return p


def ping_icons():
    """Three 16 x 16 images in 64 x 16: a good, a fair and a poor link, as
    rising bars lit in green, amber and red."""
    p = sp.canvas(64, 16, NIGHT)
    for image, (colour, lit) in enumerate([(0x58C060, 4), (0xE0B040, 3), (0xD04838, 1)]):
        x = 16 * image
        for bar in range(4):
            top = 12 - 3 * bar
            sp.fill(p, (x + 1 + 4 * bar, top, x + 4 + 4 * bar, 15), colour if bar < lit else 0x3A4048)
    return p


def download_icon():
    """16 x 16: an arrow down onto a tray."""
    p = sp.canvas(16, 16, NIGHT)
    sp.fill(p, (6, 1, 10, 8), 0x78B8E8)
    xs, ys = sp.grid(16, 16)
    head = (ys > 7) & (ys < 12) & (numpy.abs(xs - 8) < (12 - ys) * 1.2)
    sp.mask_fill(p, head, 0x78B8E8)
    sp.fill(p, (2, 13, 14, 15), BRASS_LIGHT)
    return p


def card(w, h, hue):
    """A card of the carousel: a framed picture of a night sky over water
    in its own hue."""
    p = sp.canvas(w, h)
    horizon = h * 3 // 5
    sp.vgradient(p, hue[0], hue[1], (0, 0, w, horizon))
    sp.vgradient(p, 0x0C1620, 0x060A0E, (0, horizon, w, h))
    xs, ys = sp.grid(w, h)
    hills = ys > horizon - (h / 8) * (1 + numpy.sin(xs / w * 6.3 + hue[2]))
    sp.mask_fill(p, hills & (ys <= horizon), 0x0E141A)
    lamp = (xs - w * 0.7) ** 2 + (ys - horizon * 0.5) ** 2 < (w / 24) ** 2
    sp.mask_fill(p, lamp, BRASS_LIGHT)
    sp.ring(p, (0, 0, w, h), NIGHT)
    sp.ring(p, (1, 1, w - 1, h - 1), BRASS_DARK)
    sp.ring(p, (2, 2, w - 2, h - 2), BRASS)
    return p


def emblem_card(kind):
    """The character-kind cards, 256 x 256: a lantern (adventure) or two
    crossed blades (arena) on a dark plate."""
    p = dialog(256, 256, 0x26303C, 0x141A22)
    xs, ys = sp.grid(256, 256)
    if kind == "pvm":
        body = (numpy.abs(xs - 128) < 34) & (ys > 88) & (ys < 176)
        glass = (numpy.abs(xs - 128) < 26) & (ys > 96) & (ys < 168)
        cap = (numpy.abs(xs - 128) < 44 - (ys - 72) * 0.5) & (ys > 72) & (ys <= 88)
        ring_ = ((xs - 128) ** 2 + (ys - 60) ** 2 < 14 ** 2) & ((xs - 128) ** 2 + (ys - 60) ** 2 > 9 ** 2)
        sp.mask_fill(p, body | cap | ring_, BRASS)
        sp.mask_fill(p, glass, 0xF4D890)
    else:
        for sign in (1, -1):
            blade = (numpy.abs((xs - 128) - sign * (ys - 128)) < 7) & (numpy.abs(ys - 128) < 70)
            hilt = (numpy.abs((xs - 128) + sign * (ys - 128) - sign * 0) < 4) & (numpy.abs(ys - 128 - 52) < 14) & \
                (numpy.abs(xs - 128 + sign * 52) < 14)
            sp.mask_fill(p, blade, 0xC8D0DC)
            sp.mask_fill(p, hilt, BRASS)
    return p


def selector_bar(w, h):
    """Character select's bar along the top, the whole art stretched over
    it: a deep band over a brass edge (lines 8 rows thick, as the bar
    shrinks the art to a quarter). The bar reaches SELECTOR_BAR_ROWS below
    the selector's top, further than the selector itself: the art is clear
    below the selector's bottom edge, so the chosen character's head shows
    under the cards rather than behind the bar."""
    p = sp.canvas(w, h)
    # The art's rows the selector covers (the bar samples its rows 1 to
    # h - 1 over SELECTOR_BAR_ROWS), to a whole block.
    edge = int(round(1 + selector_rows() * (h - 2) / SELECTOR_BAR_ROWS)) // 4 * 4
    sp.vgradient(p, 0x242C38, 0x0E1217, (0, 0, w, edge - 24))
    sp.dither(p, (0, 0, w, edge - 24))
    sp.fill(p, (0, edge - 24, w, edge - 16), BRASS)
    sp.fill(p, (0, edge - 16, w, edge - 8), BRASS_DARK)
    sp.fill(p, (0, edge - 8, w, h), NIGHT)
    # Clear below, in the edge's colour, so filtering blends alpha alone.
    p[edge:, :, 3] = 0
    return p


# How tall the client draws the selector's bar, and the selector's own
# height on its form.
SELECTOR_BAR_ROWS = 256


def selector_rows():
    from . import loginforms
    forms = dict((name, controls) for name, _, controls in loginforms.FORMS)
    return next(c[4] for c in forms["UiCharSelect"] if c[0] == "Selector")


def region_picture(w, h, n):
    """A loading picture: dusk over a harbour, its sky and hills by region,
    soft shapes only (the screen stretches it tenfold)."""
    skies = [(0x3A4E6E, 0xC88A5A), (0x24365A, 0x8A6A8A), (0x1A2A44, 0x5A7AA0), (0x2E3A52, 0xD0A060)]
    top, bottom = skies[n % len(skies)]
    p = sp.canvas(w, h)
    horizon = h * 5 // 8
    sp.vgradient(p, top, bottom, (0, 0, w, horizon))
    sp.vgradient(p, 0x24384A, 0x0A1118, (0, horizon, w, h))
    xs, ys = sp.grid(w, h)
    phase = n * 0.9
    # Far hills in the haze, near hills dark.
    far = ys > horizon - (h / 5) * (0.55 + 0.45 * numpy.sin(xs / w * 3.1 + phase))
    near = ys > horizon - (h / 9) * (0.5 + 0.5 * numpy.sin(xs / w * 7.0 + 2 * phase)) - (xs > w * 0.6) * h
    sp.mask_fill(p, far & (ys <= horizon), 0x2A3646)
    sp.mask_fill(p, near & (ys <= horizon) & (xs < w * 0.6), 0x141C24)
    # The lighthouse on the right and its light on the water.
    glow_ = (xs - w * 0.8) ** 2 + (ys - (horizon - h * 0.3)) ** 2 < (w / 16) ** 2
    sp.mask_fill(p, glow_ & ~far & (ys < horizon), 0x4E5670)
    tower = (numpy.abs(xs - w * 0.8) < w / 80) & (ys > horizon - h * 0.28) & (ys <= horizon)
    sp.mask_fill(p, tower, 0x101418)
    lamp = (xs - w * 0.8) ** 2 + (ys - (horizon - h * 0.3)) ** 2 < (w / 42) ** 2
    sp.mask_fill(p, lamp, 0xFFE2A0)
    path = (ys > horizon + 1) & (numpy.abs(xs - w * 0.8) < 0.8 + (ys - horizon) * 0.12) & (ys.astype(int) % 3 != 0)
    sp.mask_fill(p, path, 0x7A6A48)
    # A dark ring one texel wide: the screen's sampler wraps, and the ring
    # keeps one edge from bleeding into the other.
    sp.ring(p, (0, 0, w, h), NIGHT)
    return p


BAND_LIGHT = 0x10141A


def band(w, h, edge_at_top):
    """The loading screen's bands: deep slate with a brass edge toward the
    picture. The screen stretches them with a wrapping sampler, so the
    first and last rows are one colour (the edge blends them)."""
    p = sp.canvas(w, h)
    # Dark enough at its lightest for the server's address in its grey.
    if edge_at_top:
        sp.vgradient(p, BAND_LIGHT, NIGHT, (0, 4, w, h))
        sp.fill(p, (0, 0, w, 1), NIGHT)
        sp.fill(p, (0, 1, w, 3), BRASS)
        sp.fill(p, (0, 3, w, 4), BRASS_DARK)
    else:
        sp.vgradient(p, NIGHT, BAND_LIGHT, (0, 0, w, h - 4))
        sp.fill(p, (0, h - 4, w, h - 3), BRASS_DARK)
        sp.fill(p, (0, h - 3, w, h - 1), BRASS)
        sp.fill(p, (0, h - 1, w, h), NIGHT)
    return p


def progress_skin(n):
    """The action bar's fills, 256 x 16: gold, blue, green and red, lit
    along the middle (the first and last rows alike: the bar's sampler
    wraps). Deep enough at their lightest for the bar's percentage."""
    tops = [(0x845E16, 0x4A3410), (0x2A62A0, 0x163652), (0x367230, 0x1A3E18), (0x9E4034, 0x56201A)]
    light, dark = tops[n]
    p = sp.canvas(256, 16)
    sp.vgradient(p, dark, light, (0, 0, 256, 8))
    sp.vgradient(p, light, dark, (0, 8, 256, 16))
    return p


def cursor(kind):
    """32 x 32 cursors with clear surroundings: an arrow (pointer, and
    over frames and links), a hand for dragging, a cross for aiming."""
    p = sp.canvas(32, 32, NIGHT, 0)
    xs, ys = sp.grid(32, 32)
    if kind in ("arrow", "link", "busy"):
        inside = (xs >= 1) & (ys >= 1) & (xs <= ys * 0.62 + 1) & (ys <= 18)
        stem = (ys > 12) & (ys < 25) & (numpy.abs((xs - 5) - (ys - 12) * 0.45) < 2.2)
        shape = inside | stem
        grown = shape.copy()
        for dy, dx in ((0, 1), (1, 0), (0, -1), (-1, 0)):
            grown |= numpy.roll(numpy.roll(shape, dy, 0), dx, 1)
        sp.mask_fill(p, grown, NIGHT)
        sp.mask_fill(p, shape, {"arrow": 0xF0E8D8, "link": BRASS_LIGHT, "busy": 0x9CC4E8}[kind])
    elif kind == "hand":
        palm = (xs > 8) & (xs < 22) & (ys > 12) & (ys < 26)
        fingers = ((xs.astype(int) - 9) % 4 < 3) & (xs > 8) & (xs < 22) & (ys > 4) & (ys <= 12)
        sp.mask_fill(p, palm | fingers, 0xF0E0C8)
        sp.ring(p, (8, 12, 22, 26), NIGHT)
    else:
        cross = ((numpy.abs(xs - 16) < 1.2) | (numpy.abs(ys - 16) < 1.2)) & \
            ((numpy.abs(xs - 16) > 3) | (numpy.abs(ys - 16) > 3)) & (numpy.abs(xs - 16) < 12) & (numpy.abs(ys - 16) < 12)
        sp.mask_fill(p, cross, 0xF0E8D8 if kind == "aim" else 0xE06050)
    return p


def dialog_icons():
    """Three 64 x 64 icons in 256 x 64: information, a warning, an error."""
    p = sp.canvas(256, 64, NIGHT, 0)
    xs, ys = sp.grid(64, 64)
    disc = (xs - 32) ** 2 + (ys - 32) ** 2 < 26 ** 2
    tri = (ys > 8) & (ys < 56) & (numpy.abs(xs - 32) < (ys - 8) * 0.6)
    bar = (numpy.abs(xs - 32) < 3.5) & (ys > 24) & (ys < 44)
    dot = (xs - 32) ** 2 + (ys - 17) ** 2 < 16
    low_dot = (xs - 32) ** 2 + (ys - 49) ** 2 < 12
    cross = ((numpy.abs(xs - ys) < 4) | (numpy.abs(xs + ys - 64) < 4)) & (numpy.abs(xs - 32) < 13) & \
        (numpy.abs(ys - 32) < 13)
    shapes = [(disc, 0x3A6EA8, (numpy.abs(xs - 32) < 3.5) & (ys > 27) & (ys < 48) | dot, 0xFFFFFF),
              (tri, 0xE0A838, ((numpy.abs(xs - 32) < 3) & (ys > 22) & (ys < 42)) | low_dot, 0x1A1408),
              (disc, 0xB83A30, cross, 0xFFFFFF)]
    del bar
    for image, (ground, ground_colour, sign, sign_colour) in enumerate(shapes):
        mask = numpy.zeros(p.shape[:2], bool)
        mask[:, 64 * image:64 * image + 64] = ground
        sp.mask_fill(p, mask, ground_colour)
        mask[:, 64 * image:64 * image + 64] = ground & sign
        sp.mask_fill(p, mask, sign_colour)
    return p


def list_bullet():
    p = sp.canvas(16, 16, NIGHT, 0)
    xs, ys = sp.grid(16, 16)
    sp.mask_fill(p, numpy.abs(xs - 8) + numpy.abs(ys - 8) < 5, BRASS_LIGHT)
    return p


def state_buttons():
    """Three 32 x 16 small buttons side by side in 128 x 16: at rest, lit
    (under the mouse, ticked or pushed) and disabled; the rest is unused."""
    p = sp.canvas(128, 16, NIGHT, 0)
    p[:, 0:32] = panel(32, 16)
    p[:, 32:64] = panel(32, 16, 0x56667C, 0x36424F, BRASS_LIGHT)
    p[:, 64:96] = panel(32, 16, DISABLED_TOP, DISABLED_BOTTOM, DISABLED_LINE, DISABLED_LINE)
    return p


def start_menu_bar():
    """The start menu's bar, 84 x 21, at rest above and open below in
    128 x 64: a brass-trimmed plate with a menu glyph of three bars and a
    small arrow."""
    p = sp.canvas(128, 64, NIGHT, 0)
    for image, (top, bottom) in enumerate([(SLATE_TOP, SLATE_BOTTOM), (0x3A4658, 0x232C38)]):
        y = 21 * image
        plate = panel(84, 21, top, bottom, BRASS)
        p[y:y + 21, 0:84] = plate
        for bar in range(3):
            sp.fill(p, (10, y + 5 + 4 * bar, 26, y + 7 + 4 * bar), BRASS_LIGHT)
        xs, ys = sp.grid(128, 64)
        arrow = (ys >= y + 8) & (ys < y + 13) & (numpy.abs(xs - 66) <= (y + 12 - ys))
        sp.mask_fill(p, arrow, BRASS_LIGHT)
        sp.fill(p, (34, y + 9, 56, y + 11), STEEL_LIGHT)
    return p


# One hue and glyph per start-menu icon, by the icon index the menu's items
# name: (colour, glyph). Attributes, inventory, all bags, skill deck, (none),
# quest log, world map, guild, friends, leave, scores, options, region map,
# party, watch a match, stop watching, (none), help.
START_MENU_ICONS = [
    (0x5A8AC8, "bars"), (0xA8844A, "bag"), (0xC8B070, "bag"), (0x58A060, "cards"), (0x9A9A9A, "cog"),
    (0xC8B070, "book"), (0x6A9AB8, "globe"), (0xB86848, "shield"), (0xD0A050, "heart"), (0xD06060, "door"),
    (0xC07838, "star"), (0x8894A6, "cog"), (0x7890C8, "map"), (0x8A6AB8, "people"), (0x5AB878, "eye"),
    (0x9070C0, "door"), (0x9A9A9A, "eye"), (0x60B8C8, "question"),
]


def start_menu_icons():
    """72 images of 24 x 24 in 256 x 256, ten to a row: four per icon (two
    at rest, the lit and the pressed)."""
    p = sp.canvas(256, 256, NIGHT, 0)
    xs, ys = sp.grid(24, 24)
    glyphs = {
        "bag": ((xs - 12) ** 2 / 49 + (ys - 14) ** 2 / 36 < 1) | ((numpy.abs(xs - 12) < 3) & (ys > 4) & (ys < 9)),
        "bars": (ys > 6) & (ys < 19) & (((xs > 5) & (xs < 9) & (ys > 12)) | ((xs > 10) & (xs < 14) & (ys > 8)) |
                                        ((xs > 15) & (xs < 19))),
        "cards": ((numpy.abs(xs - 10) < 5) & (numpy.abs(ys - 12) < 7)) | ((numpy.abs(xs - 14) < 5) & (numpy.abs(ys - 11) < 7)),
        "cog": ((xs - 12) ** 2 + (ys - 12) ** 2 < 49) & ((xs - 12) ** 2 + (ys - 12) ** 2 > 6),
        "heart": ((xs - 9) ** 2 + (ys - 10) ** 2 < 14) | ((xs - 15) ** 2 + (ys - 10) ** 2 < 14) |
                 ((ys >= 10) & (numpy.abs(xs - 12) < (19 - ys))),
        "shield": (xs > 6) & (xs < 18) & (ys > 4) & (numpy.abs(xs - 12) < (21 - ys) * 0.8),
        "globe": ((xs - 12) ** 2 + (ys - 12) ** 2 < 64) & ~((numpy.abs(xs - 12) < 1) | (numpy.abs(ys - 12) < 1)),
        "book": (numpy.abs(xs - 12) < 8) & (numpy.abs(ys - 12) < 6) & (numpy.abs(xs - 12) > 0),
        "people": ((xs - 9) ** 2 + (ys - 8) ** 2 < 9) | ((xs - 15) ** 2 + (ys - 8) ** 2 < 9) |
                  ((ys > 12) & (ys < 19) & (numpy.abs(xs - 12) < 8)),
        "map": (numpy.abs(xs - 12) < 8) & (numpy.abs(ys - 12) < 7) & ((xs + ys) % 6 != 0),
        "star": (numpy.abs(xs - 12) + numpy.abs(ys - 12) < 7) | ((numpy.abs(xs - 12) < 2) & (numpy.abs(ys - 12) < 9)) |
                ((numpy.abs(ys - 12) < 2) & (numpy.abs(xs - 12) < 9)),
        "door": (xs > 7) & (xs < 17) & (ys > 4) & (ys < 20) & ~((xs > 13) & (xs < 15) & (ys > 11) & (ys < 14)),
        "eye": ((xs - 12) ** 2 / 64 + (ys - 12) ** 2 / 16 < 1) & ((xs - 12) ** 2 + (ys - 12) ** 2 > 5),
        "question": (((xs - 12) ** 2 + (ys - 9) ** 2 < 25) & ((xs - 12) ** 2 + (ys - 9) ** 2 > 6) & (ys < 11)) |
                    ((numpy.abs(xs - 13) < 2) & (ys >= 11) & (ys < 15)) | ((numpy.abs(xs - 13) < 2) & (ys > 16) & (ys < 19)),
    }
    for icon, (colour, glyph) in enumerate(START_MENU_ICONS):
        for state in range(4):
            index = icon * 4 + state
            x, y = 24 * (index % 10), 24 * (index // 10)
            lit = state >= 2
            tile = panel(24, 24, 0x3A4658 if lit else SLATE_TOP, 0x232C38 if lit else SLATE_BOTTOM,
                         BRASS_LIGHT if state == 3 else BRASS_DARK)
            sp.mask_fill(tile, glyphs[glyph], colour if not lit else BRASS_LIGHT if state == 3 else colour)
            p[y:y + 24, x:x + 24] = tile
    return p


# ---------------------------------------------------------------- the set

def _region_hue(n):
    hues = [(0x2A3C5C, 0x7A6A7A, 0.0), (0x1E3048, 0x5A7A9A, 1.3), (0x34304C, 0x9A6A5A, 2.1),
            (0x1A3A3A, 0x5A8A7A, 2.9), (0x3A2A3A, 0xA07A5A, 3.7)]
    return hues[n % len(hues)]


# base id -> painter of (width, height): the art of uiart.ART, the loading
# screen's and the root's.
def _painters():
    out = {
        8959: lambda w, h: ime_indicators(),
        134696: lambda w, h: panel(w, h, DEEP_TOP, DEEP_BOTTOM, 0x3A4250),
        134697: lambda w, h: panel(w, h, 0x34404F, 0x283240, 0x5A6678, 0x8894A6),
        134698: lambda w, h: panel(w, h),
        134699: lambda w, h: button_checks(),
        134700: lambda w, h: glow(),
        134702: lambda w, h: button("default"),
        134703: lambda w, h: button("disabled"),
        134704: lambda w, h: button("down"),
        134705: lambda w, h: button("up"),
        195338: lambda w, h: button("default-down"),
        134707: lambda w, h: check_box("disabled"),
        134708: lambda w, h: check_box("down"),
        134709: lambda w, h: check_box("up"),
        134710: lambda w, h: dialog(w, h),
        134711: lambda w, h: dialog(w, h),
        134712: lambda w, h: dialog(w, h),
        158484: lambda w, h: dialog(w, h, 0x2E2A30, 0x1C1A20),
        293020: lambda w, h: dialog(w, h),
        293021: lambda w, h: dialog(w, h),
        134713: lambda w, h: drop_list("rest"),
        134715: lambda w, h: drop_list("open"),
        300838: lambda w, h: drop_list("disabled"),
        134714: lambda w, h: panel(w, h, DEEP_TOP, DEEP_BOTTOM, BRASS_DARK),
        134716: lambda w, h: sunken(w, h),
        134717: lambda w, h: sunken(w, h, 0x141A22, BRASS_LIGHT),
        134720: lambda w, h: panel(w, h, 0x242D39, 0x1A212A, BRASS_DARK),
        134721: lambda w, h: tab(True),
        134722: lambda w, h: tab(False),
        134756: lambda w, h: tab(False),
        134723: lambda w, h: arrows(False),
        134724: lambda w, h: arrows(True),
        134725: lambda w, h: panel(w, h, 0x56667C, 0x36424F, BRASS),
        134726: lambda w, h: panel(w, h, 0x56667C, 0x36424F, BRASS),
        134727: lambda w, h: sunken(w, h),
        134728: lambda w, h: sunken(w, h),
        134729: lambda w, h: slider("track", True),
        134730: lambda w, h: slider("thumb", True),
        205451: lambda w, h: slider("track", False),
        205452: lambda w, h: slider("thumb", False),
        134731: title_band,
        134732: title_band,
        134733: lambda w, h: close_box(),
        142998: lambda w, h: panel(w, h, 0x1E252E, 0x161B22, BRASS_DARK),
        143005: lambda w, h: tip(False),
        143014: lambda w, h: chat_state(),
        284000: lambda w, h: tip(True),
        144524: lambda w, h: panel(w, h, 0x1E252E, 0x161B22, BRASS_DARK),
        156340: lambda w, h: sunken(w, h, 0x141920),
        157942: lambda w, h: button("up") if (w, h) == (32, 32) else panel(w, h),
        164469: lambda w, h: panel(w, h, 0x222A35, 0x161B22, BRASS_DARK),
        191395: lambda w, h: dialog(w, h),
        164307: lambda w, h: panel(w, h, 0x222A35, 0x12171D, BRASS),
        164397: lambda w, h: title_band(w, h),
        277147: lambda w, h: ping_icons(),
        8976: lambda w, h: download_icon(),
        164310: lambda w, h: emblem_card("pvm"),
        164311: lambda w, h: emblem_card("pvp"),
        164398: lambda w, h: card(w, h, (0x2A3A54, 0x6A6A84, 0.5)),
        296984: lambda w, h: dialog(w, h, 0x1E2630, 0x12171D, studs=False),
        200570: selector_bar,
        205419: lambda w, h: progress_skin(0),
        205420: lambda w, h: progress_skin(1),
        205421: lambda w, h: progress_skin(2),
        205422: lambda w, h: progress_skin(3),
        266030: lambda w, h: band(w, h, False),
        266031: lambda w, h: band(w, h, True),
        402101: lambda w, h: cursor("arrow"),
        402102: lambda w, h: cursor("link"),
        402103: lambda w, h: cursor("busy"),
        402104: lambda w, h: cursor("hand"),
        402105: lambda w, h: cursor("aim"),
        402106: lambda w, h: cursor("attack"),
        402108: lambda w, h: dialog_icons(),
        402109: lambda w, h: list_bullet(),
        402110: title_band,
        402111: lambda w, h: panel(w, h, DEEP_TOP, DEEP_BOTTOM, BRASS),
        402112: lambda w, h: state_buttons(),
        143778: lambda w, h: panel(w, h, DEEP_TOP, DEEP_BOTTOM, BRASS),
        143780: lambda w, h: start_menu_bar(),
        143781: lambda w, h: start_menu_icons(),
    }
    regions = (164400, 164402, 164404, 164406, 164408, 164410, 164412, 164414, 164416, 164418, 164420, 164422,
               256670, 256672, 256674, 256676, 256678, 283980, 283982, 283984, 283986, 293931)
    for n, art in enumerate(regions):
        out[art] = lambda w, h, n=n: card(w, h, _region_hue(n))
    for n in range(27):
        out[266000 + n] = lambda w, h, n=n: region_picture(w, h, n)
    return out


PAINTERS = _painters()


def picture(base_id, width, height):
    """The painted picture of a piece of art at its size."""
    p = PAINTERS[base_id](width, height)
    assert p.shape[:2] == (height, width), (base_id, p.shape, width, height)
    return p


# ---------------------------------------------------------------- legibility

WHITE, LIGHT, PALE, GREY, GOLD = 0xFFFFFF, 0xF0F0F0, 0xDCDCDC, 0xA0A0A0, 0xFFEAB8
# The loading screen's server address.
DIM = 0x7F7F7F

# What the looks write on each piece of art: (base id, the part the text
# stands on ("middle": the middle third that stretches under it, "whole",
# "below the edge": all but the top eighth, where a band's trim runs),
# text colours (0xRRGGBB), what it is). Text styles' colours join through
# STYLED_ON.
TEXT_ON_ART = [
    (134705, "middle", (WHITE, PALE), "a button's label"),
    (134704, "middle", (WHITE, PALE), "a pushed button's label"),
    (134702, "middle", (WHITE, PALE), "a default button's label"),
    (195338, "middle", (WHITE, PALE), "a pushed default button's label"),
    (134703, "middle", (GREY,), "a disabled button's label"),
    (134716, "middle", (LIGHT, GREY), "an edit field's text"),
    (134717, "middle", (LIGHT,), "a focused edit field's text"),
    (134713, "middle", (WHITE, LIGHT, GOLD), "a drop list's choice"),
    (134715, "middle", (WHITE, LIGHT, GOLD), "an open drop list's choice"),
    (300838, "middle", (GREY,), "a disabled drop list's choice"),
    (134714, "middle", (LIGHT, GREY, GOLD), "a drop list's rows"),
    (134731, "middle", (PALE,), "a dialog's title"),
    (134721, "middle", (WHITE,), "a chosen tab's label"),
    (134722, "middle", (WHITE,), "a tab's label"),
    (134756, "middle", (WHITE, PALE, GREY), "a chat tab's label, chosen, not, disabled"),
    (142998, "middle", (WHITE, LIGHT, GOLD), "the suggestion pop-up's names"),
    (143005, "middle", (WHITE, LIGHT), "a tip's text"),
    (284000, "middle", (WHITE, LIGHT), "a tinted tip's text"),
    (164469, "middle", (WHITE,), "a text panel's line"),
    (296984, "middle", (WHITE, LIGHT), "character select's info panel"),
    (266031, "below the edge", (WHITE, DIM), "the loading screen's server address"),
    (266030, "middle", (WHITE,), "the loading screen's map name and status"),
] + [(art, "whole", (WHITE, LIGHT), "a progress bar's percentage over its fill")
     for art in (205419, 205420, 205421, 205422)]
# Art that texts of the styles stand on (labels of dialogs and panels).
STYLED_ON = [134710, 134712, 134711, 134698, 134696, 134697, 134720, 266030]


def text_style_colours():
    """The text styles' colours of the constant tables (0xRRGGBB)."""
    import genconsttables
    return [r << 16 | g << 8 | b for _, _, r, g, b in genconsttables.build()["textStyle"]]


def _part(p, where):
    h, w = p.shape[:2]
    if where == "middle":
        return p[h // 3:h - h // 3, w // 3:w - w // 3]
    if where == "below the edge":
        return p[h // 8:]
    return p


def illegible(pictures, styles):
    """The pairs of art and text colour whose contrast falls below
    MIN_CONTRAST, as messages; PICTURES maps base ids to the pixels as
    stored (h, w, 4)."""
    wrong = []
    checks = list(TEXT_ON_ART) + [(art, "middle", tuple(styles), "labels in the text styles")
                                  for art in STYLED_ON]
    for art, where, colours, what in checks:
        part = _part(pictures[art], where)[..., :3].reshape(-1, 3)
        for colour in colours:
            worst = float(sp.contrast(part, sp.rgb(colour)).min())
            if worst < MIN_CONTRAST:
                wrong.append("art %d (%s): text 0x%06X has contrast %.2f:1 at worst, below %.1f:1" % (
                    art, what, colour, worst, MIN_CONTRAST))
    return wrong


# ---------------------------------------------------------------- storing

_STORED = {}


def stored(base_id, width, height):
    """The ATEX file of a piece of art (painted once a build)."""
    key = (base_id, width, height)
    if key not in _STORED:
        _STORED[key] = sp.atex_file(picture(base_id, width, height))
    return _STORED[key]


def check_legible(arts):
    """Stops the build when a text colour is illegible on its art; ARTS
    maps base ids to (width, height)."""
    pictures = {art: sp.decode_file(stored(art, *arts[art])) for art, _, _, _ in TEXT_ON_ART}
    pictures.update({art: sp.decode_file(stored(art, *arts[art])) for art in STYLED_ON})
    wrong = illegible(pictures, text_style_colours())
    if wrong:
        raise SystemExit("world: illegible interface text:\n  " + "\n  ".join(wrong))
