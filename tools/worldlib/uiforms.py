"""The world's form file and what the root frame shows with it: the forms
("SCREEN", "UiRoot", "UiOptions", "UiPregame", the reconnect and
character-kind dialogs), the English texts of the root's dialogs,
and the root's art (six cursors, the window buttons, the message dialogs'
icons and the list bullet), in their art's own size.

A form file is a UTF-16 text profile (a byte-order mark, "[section]" lines,
"key=value" lines with list items joined by ",", CR LF line ends): one section per
form, "DefSize" its reference size, every other key one child frame by name
with x, y, width, height (top-left origin, y downwards), anchor letters
(B, L, R, T, S) and a minimum width and height.
"""

from . import uiart

FORM_FILE_ID = 10040
# The form file and the art the root opens are among the files a start
# fetches (tools/mkmanifests.py); the list bullet comes when asked.
CURSOR_IDS = [402101, 402102, 402103, 402104, 402105, 402106]
WINDOW_BUTTONS_ID = 402107
DIALOG_ICONS_ID = 402108
LIST_BULLET_ID = 402109

SCREEN = (1024, 768)
BUTTON = 21

# (form, reference size, [(control, x, y, width, height, letters, min w, min h)])
FORMS = [
    ("SCREEN", SCREEN, [("Root", 0, 0, SCREEN[0], SCREEN[1], "LRTB", 0, 0)]),
    ("UiRoot", SCREEN, [
        ("Game", 0, 0, SCREEN[0], SCREEN[1], "LRTB", 0, 0),
        ("BtnMin", SCREEN[0] - 3 * (BUTTON + 2), 2, BUTTON, BUTTON, "RT", 0, 0),
        ("BtnRestore", SCREEN[0] - 2 * (BUTTON + 2), 2, BUTTON, BUTTON, "RT", 0, 0),
        ("BtnExit", SCREEN[0] - (BUTTON + 2), 2, BUTTON, BUTTON, "RT", 0, 0),
    ]),
    ("UiOptions", (640, 480), []),
    # The pregame: the stage fills the game frame; the download status
    # indicator sits in the lower left corner.
    ("UiPregame", SCREEN, [("DnStat", 8, SCREEN[1] - 40, 32, 32, "LB", 0, 0)]),
    # The reconnect dialog and the character-kind dialog of character
    # creation (cards on a carousel, a title, back and next).
    ("DlgReconnect", (400, 160), [
        ("ImgIcon", 12, 12, 64, 64, "LT", 0, 0),
        ("TxtMessage", 88, 12, 300, 80, "LRT", 0, 0),
        ("TxtTimer", 88, 96, 300, 20, "LRT", 0, 0),
        ("BtnYes", 88, 124, 140, 24, "LB", 0, 0),
        ("BtnNo", 248, 124, 140, 24, "RB", 0, 0),
    ]),
    ("CharCreate-PvpPvm", SCREEN, [
        ("Title", 0, 24, SCREEN[0], 32, "LRT", 0, 0),
        ("Cards", 0, 64, SCREEN[0], SCREEN[1] - 160, "LRTB", 0, 0),
        ("TxtPvmRestrict", SCREEN[0] // 2 - 400, SCREEN[1] - 120, 380, 24, "B", 0, 0),
        ("TxtPvpRestrict", SCREEN[0] // 2 + 20, SCREEN[1] - 120, 380, 24, "B", 0, 0),
        ("Back", 24, SCREEN[1] - 56, 140, 32, "LB", 0, 0),
        ("Next", SCREEN[0] - 164, SCREEN[1] - 56, 140, 32, "RB", 0, 0),
    ]),
]

# The login screen's and character select's forms.
from . import loginforms  # noqa: E402
FORMS += loginforms.FORMS

# The loading screen's and the game view's forms.
from . import gameforms  # noqa: E402
FORMS += gameforms.FORMS

# The chat window's forms.
from . import chatforms  # noqa: E402
FORMS += chatforms.FORMS

# The root's dialogs: quit, web addresses, the forced return. 25 and 26
# answer every yes-or-no question (leaving, reconnecting, dropping, selling).
TEXTS = {
    23: "OK",
    24: "Cancel",
    25: "Yes",
    26: "No",
    1145: "Leave Tarnhollow?",
    58772: "Character Select",
    68604: "This opens a web page outside the game. Go on?",
    68605: "Always ask",
    69099: "The page is kept by players.",
    7: " ",
    87737: "The district is closing. Return to the character screen now?",
    # The screenshot's line in the chat.
    1862: "Screenshot saved to %str1%.",
    1863: "The screenshot could not be saved: the Screens folder has no free name.",
    # The reconnect countdown and the network status indicator's tooltip.
    1130: "%str1%:%str2%",
    47336: "Still to download: %num1% KB",
    47337: "Still to download: %num1%.%num2% MB",
    47338: "Server: %str1%",
    47339: "Ping: %num1% ms (average %num2% ms)",
    47357: "Frames: %num1%",
    # The line break that tooltips put between their lines.
    2: "\n",
    # The character-kind dialog.
    27: "Back",
    28: "Next",
    379: "Choose how you will play",
    380: "Adventure",
    382: "Arena",
    384: "Adventure needs a chapter on your account.",
    85988: "Arena play is not open to this account.",
    # The options window: its heading, tabs and the general page.
    1346: "Build %num1% of %str1%",
    38697: "General",
    38700: "Graphics",
    38701: "Sound",
    38699: "Keys",
    38698: "Customize",
    38702: "General options",
    1378: "Chat filter",
    1379: "Off",
    1380: "Mild words",
    1381: "All words",
    78873: "Clock",
    78874: "Hidden",
    78875: "12 hours",
    78876: "24 hours",
    31686: "Floating text size",
    100272: "Camera field of view",
    100273: "Camera turning speed",
    78871: "Lock the compass to north",
    1392: "Clicking a foe attacks it",
    1393: "Clicking the ground walks there",
    1394: "Invert the mouse's vertical look",
    73953: "Show the age ratings",
    76863: "Short skill descriptions",
    100269: "Ignore whispers from players not on my list",
    100271: "Time stamps in the chat",
    55297: "No tips on skill effects",
    55110: "No tips on skill keys",
    100286: "Collapse the bags",
    100287: "Show item rarity",
    1476: "Show other players' names",
    1478: "Show the targets' names",
    73529: "Pick a target in a fight",
    73530: "Pick a target out of a fight",
    1405: "Light up the target",
    78225: "Fade far name tags",
    1415: "Double tap walks",
    55111: "The close key does not close windows",
    56289: "Show skill names over heads",
    # The sound page.
    1410: "Sound options",
    78870: "Master volume",
    1413: "Music",
    1411: "Background",
    1412: "Effects",
    38705: "Speech",
    38706: "Interface",
    50543: "Mute while the window is in the background",
    1414: "Device",
    50541: "Lower quality plays fewer sounds at once.",
    50542: "Quality",
    83476: "Optimise for two speakers",
    83470: "Speakers: %str1%",
    83471: "unknown",
    83472: "headphones",
    83473: "two speakers",
    83474: "four speakers",
    83475: "surround",
    38707: "Hardware 3D sound",
    38708: "Environmental effects",
    22: "Reset",
    # The general page's language lists: a language other than the shown
    # one is named in the shown one and in its own; the names.
    1377: "Language",
    56290: "Spoken language",
    56291: "As the text",
    71289: "%str1% - %str2%",
    1382: "%str1% is not offered in your region.",
    40930: "The store has no texts in %str1%.",
    2564: "Korean",
    2566: "French",
    2567: "Italian",
    2568: "Spanish",
    2569: "Chinese (traditional)",
    57795: "Japanese",
    44179: "Polish",
    58781: "Russian",
    2572: "Other",
    # The customize page.
    38704: "Customize the interface",
    758: "Drag a window's outline to move it.",
    760: "Check a window to show it.",
    41930: "Defaults",
    41982: "Undo",
}

# (base id, name, width, height) of the root's art.
ART = [(base_id, "ui-cursor-%d" % n, 32, 32) for n, base_id in enumerate(CURSOR_IDS)] + [
    (WINDOW_BUTTONS_ID, "ui-window-buttons", 128, 32),
    (DIALOG_ICONS_ID, "ui-dialog-icons", 256, 64),
    (LIST_BULLET_ID, "ui-list-bullet", 16, 16),
] + gameforms.ART


def sections():
    """The form file's sections: (name, [(key, value text)])."""
    out = []
    for name, (width, height), controls in FORMS:
        keys = [("DefSize", "%d,%d" % (width, height))]
        for key, x, y, w, h, letters, min_w, min_h in controls:
            keys.append((key, "%d,%d,%d,%d,%s,%d,%d" % (x, y, w, h, letters, min_w, min_h)))
        out.append((name, keys))
    return out


def form_file():
    lines = []
    for name, keys in sections():
        lines.append("[%s]" % name)
        lines += ["%s=%s" % (key, value) for key, value in keys]
        lines.append("")
    return ("\ufeff" + "\r\n".join(lines) + "\r\n").encode("utf-16-le")


def writers():
    """(base id, name, writer) of the form file and the root's art."""
    out = [(FORM_FILE_ID, "ui-forms", form_file)]
    for base_id, name, width, height in ART:
        if base_id == WINDOW_BUTTONS_ID:
            out.append((base_id, name, (lambda w=width, h=height: uiart.window_buttons(w, h))))
        else:
            out.append((base_id, name, (lambda b=base_id, w=width, h=height: uiart.skin(b, w, h))))
    return out
