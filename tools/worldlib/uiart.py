"""The world's art of the game's looks: dialog frames, buttons, scroll
bars, lists, drop-down lists, sliders, panels, tabs, edit fields,
input-method windows, tips and the card carousel, each in its own size as
the interface skin paints it (uiskin.py). The root's window buttons are
drawn as signs on grounds (window_buttons), their states apart."""

from . import atex, textures

# (base id, name, width, height) as the looks name their art.
ART = [
    (8959, "ui-ime-indicators", 128, 128),
    (134696, "ui-panel-dark", 32, 32),
    (134697, "ui-panel-light", 32, 32),
    (134698, "ui-panel", 32, 32),
    (134699, "ui-button-checks", 128, 32),
    (134700, "ui-glow", 32, 32),
    (134702, "ui-button-default", 32, 32),
    (134703, "ui-button-disabled", 32, 32),
    (134704, "ui-button-down", 32, 32),
    (134705, "ui-button-up", 32, 32),
    (134707, "ui-checkbox-disabled", 32, 32),
    (134708, "ui-checkbox-down", 32, 32),
    (134709, "ui-checkbox-up", 32, 32),
    (134710, "ui-dialog-frame", 128, 128),
    (134711, "ui-dialog-body-sized", 128, 128),
    (134712, "ui-dialog-body", 128, 128),
    (134713, "ui-droplist", 128, 32),
    (134716, "ui-edit", 32, 16),
    (134717, "ui-edit-focused", 32, 16),
    (134714, "ui-droplist-popup", 32, 32),
    (134715, "ui-droplist-open", 128, 32),
    (134720, "ui-page-body", 32, 32),
    (134721, "ui-tab-checked", 32, 32),
    (134722, "ui-tab", 32, 32),
    (134723, "ui-scroll-arrows", 64, 16),
    (134724, "ui-scroll-arrows-across", 64, 16),
    (134725, "ui-scroll-thumb", 16, 16),
    (134726, "ui-scroll-thumb-across", 16, 16),
    (134727, "ui-scroll-track", 16, 16),
    (134728, "ui-scroll-track-across", 16, 16),
    (134729, "ui-slider-track", 32, 16),
    (134730, "ui-slider-thumb", 32, 32),
    (134731, "ui-dialog-title", 128, 32),
    (134733, "ui-dialog-close", 64, 16),
    (134756, "ui-chat-tab", 32, 32),
    (142998, "ui-popup-view", 32, 32),
    (143005, "ui-tip", 32, 32),
    (143014, "ui-chat-state", 64, 64),
    (144524, "ui-panel-overlay", 32, 32),
    (156340, "ui-panel-inset", 32, 32),
    (157942, "ui-ime-button-check", 64, 64),
    (158484, "ui-dialog-body-tinted", 128, 128),
    (164469, "ui-text-panel", 512, 32),
    (191395, "ui-panel-framed", 32, 32),
    (195338, "ui-button-default-down", 32, 32),
    (205451, "ui-slider-track-disabled", 32, 16),
    (205452, "ui-slider-thumb-disabled", 32, 32),
    (284000, "ui-tip-tinted", 32, 32),
    (293020, "ui-dialog-body-sized-x", 128, 128),
    (293021, "ui-dialog-body-sized-y", 128, 128),
    (300838, "ui-droplist-disabled", 128, 32),
    # The card carousel's plate and border, the status indicator's ping
    # icons and its download icon.
    (164307, "ui-card-plate", 128, 128),
    (164397, "ui-card-border", 128, 32),
    (277147, "ui-status-ping", 64, 16),
    (8976, "ui-status-download", 16, 16),
    # The character-kind dialog's title band and its two cards.
    (134732, "ui-title-band", 128, 32),
    (164310, "ui-card-pvm", 256, 256),
    (164311, "ui-card-pvp", 256, 256),
    # The shared art: a screen's wide title band, the panel under a frame and
    # the small three-state button.
    (402110, "ui-title-band-wide", 256, 64),
    (402111, "ui-art-panel", 128, 128),
    (402112, "ui-state-buttons", 128, 16),
    # Character select's shared card, which its character cards show.
    (164398, "ui-card-character", 128, 128),
    # Character select's info panel background.
    (296984, "ui-char-info-background", 128, 128),
    # Character select's selector bar along the top of the screen.
    (200570, "ui-char-selector-bar", 1024, 512),
    # Character select's card region art, behind each character's portrait
    # (one for each region of the maps).
] + [(art, "ui-card-region-%d" % art, 128, 128) for art in (
    164400, 164402, 164404, 164406, 164408, 164410, 164412, 164414, 164416, 164418, 164420, 164422, 256670,
    256672, 256674, 256676, 256678, 283980, 283982, 283984, 283986, 293931)] + [
]


def skin(base_id, width, height):
    """The ATEX file of one piece of art as the skin paints it
    (uiskin.py). The painter needs numpy, which only a build loads: the
    readers of the content list may run without it."""
    from . import uiskin
    return uiskin.stored(base_id, width, height)


def writers():
    """(base id, name, writer) of every piece of art."""
    return [(base_id, name, (lambda b=base_id, w=width, h=height: skin(b, w, h)))
            for base_id, name, width, height in ART]


# The root's window buttons: six 21 x 21 images side by side in a 128 x 32
# art, exit, restore and minimise, each at rest and then pushed. Each 4 x 4
# block takes one colour, of the image under its middle: the image's ground
# or its sign (a cross, a square, a bar), so that every image differs from
# every other.
BUTTON_SIDE = 21
BUTTON_IMAGES = 6
# (ground, sign) at rest and pushed.
BUTTON_COLOURS = [(0x2C3440, 0xC8CCD4), (0x56657A, 0xFFFFFF)]
BUTTON_UNUSED = 0x101010


def button_sign(image, x, y):
    """Whether the pixel (x, y) of an image, from its top left, is its sign."""
    kind = image // 2
    if kind == 0:
        inside = 4 <= x <= 16 and 4 <= y <= 16
        return inside and (abs(x - y) <= 2 or abs(x + y - 20) <= 2)
    if kind == 1:
        inside = 5 <= x <= 15 and 5 <= y <= 15
        return inside and (x <= 7 or x >= 13 or y <= 7 or y >= 13)
    return 5 <= x <= 15 and 12 <= y <= 16


def window_buttons(width=128, height=32):
    out = bytearray()
    for by in range(height // 4):
        for bx in range(width // 4):
            x, y = 4 * bx + 2, 4 * by + 2
            image = x // BUTTON_SIDE
            if image >= BUTTON_IMAGES or y >= BUTTON_SIDE:
                colour = BUTTON_UNUSED
            else:
                ground, sign = BUTTON_COLOURS[image % 2]
                colour = sign if button_sign(image, x - BUTTON_SIDE * image, y) else ground
            out += textures.block(atex.DXT5, colour, 255)
    return atex.encode(atex.DXT5, width, height, [bytes(out)])
