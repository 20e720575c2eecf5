"""The texts a player's road asks for, by the form, window, dialog or screen
that shows them: from the login screen through character select and the
loading screen into the game view, with the root's dialogs and the errors
met on the way. Each id must have an English string in the world's string
files (content.py gathers them into gamedata.Game.texts); a missing one
stops the world's build with its id and form.

A few strings are empty on purpose (EMPTY): the empty line the loading
screen shows before it has a text, and the marks of a character's sex,
which English leaves out."""

# (form or screen, [text ids])
REQUIRED = [
    # The login control's labels and box, the login dialog's buttons.
    ("ActCtlLogin", [171, 172, 175]),
    ("ActDlgLogin", [173, 174, 82770]),
    # Its error for an address the e-mail filter refuses.
    ("ActDlgLogin", [1276]),
    # The login screen: the options button, the network wait, the
    # territory chooser.
    ("ActFrLogin", [1345, 342, 47364, 47368, 47369, 47759]),
    # The login's hide-the-interface box.
    ("ActFrLogin", [50513]),
    # Character select: its buttons, slot count, sort control and online
    # statuses; the info panel (name, sex markers, location, kinds, level,
    # an unreadable summary, an instance, professions, none, the chapter).
    ("UiCharSelect", [447, 448, 449, 450, 451, 41843, 36213, 33901, 33903, 34767, 71968, 71969, 71970, 71971,
                      87533, 8, 10, 11, 455, 456, 457, 458, 460, 511, 767, 3, 11831]),
    # The character-kind dialog of character creation.
    ("CharCreate-PvpPvm", [27, 28, 379, 380, 382, 384, 85988]),
    # The reconnect dialog.
    ("DlgReconnect", [1130, 23, 24]),
    # The loading screen's status lines.
    ("Loading", [680, 681, 682, 683, 684, 685, 686]),
    # The loading screen's empty line, while no map name or file count
    # stands there.
    ("Loading", [1]),
    # The game view's windows' titles.
    ("GmView", [731, 732, 733, 734, 735, 736, 737, 738, 739, 740, 741, 742, 743, 744, 745, 746, 747, 748, 749,
                750, 752, 845, 39368, 51742, 51771, 57883, 59866, 78872]),
    # The start menu's items and the titles of the windows it opens.
    ("StartMenu", [842, 843, 844, 35893, 78943, 846, 847, 848, 69098, 849, 850, 851, 852, 853, 854, 855, 47732, 856,
                   1151, 706, 1343, 1344, 69097, 827, 52266, 1116]),
    # The quest log opened from the start menu.
    ("Quest", [1117, 1118, 1119, 1120, 1121, 1122, 1123, 1124, 1125, 1126, 1127, 1128, 71288, 73947]),
    # The chat window: tabs, filters, hints, warnings, the lines' senders
    # and marks.
    ("GmChat", [713, 714, 715, 716, 717, 718, 719, 720, 721, 722, 723, 724, 725, 726, 727, 728, 729, 730, 845,
                1643, 1644, 2067, 8, 16194, 27504, 36304, 57736, 63457, 75647, 75648, 100270, 532, 1645, 1890,
                1891, 1892, 1917, 1925, 1926, 37650, 37651, 84410]),
    # The root's dialogs (quit, web addresses, the forced return) and the
    # network status indicator's tooltip.
    ("UiRoot", [23, 24, 25, 26, 1145, 58772, 68604, 68605, 69099, 7, 87737, 2, 47336, 47337, 47338, 47339,
                47357, 1862, 1863]),
    # The options window: heading, tabs, the general and sound pages.
    ("UiOptions", [1345, 1346, 38697, 38700, 38701, 38699, 38698, 38702, 1378, 1379, 1380, 1381, 78873, 78874,
                   78875, 78876, 31686, 100272, 100273, 78871, 1392, 1393, 1394, 73953, 76863, 100269, 100271,
                   55297, 55110, 100286, 100287, 1476, 1478, 73529, 73530, 1405, 78225, 1415, 55111, 56289,
                   1410, 78870, 1413, 1411, 1412, 38705, 38706, 50543, 1414, 50541, 50542, 83476, 83470, 83471,
                   83472, 83473, 83474, 83475, 38707, 38708, 22, 1377, 56290, 56291, 71289, 1382, 40930,
                   2564, 2566, 2567, 2568, 2569, 57795, 44179, 58781, 2572, 38704, 758, 760, 41930, 41982]),
]

EMPTY = {1, 10, 11}


def missing(texts, required=None):
    """[(text id, form)] of every required text the string table TEXTS (id
    -> English) lacks or leaves empty where it should not."""
    out = []
    for form, ids in REQUIRED if required is None else required:
        for text in ids:
            if text not in texts or (not texts[text] and text not in EMPTY):
                out.append((text, form))
    return out


def check(texts, required=None):
    """Stops the build when a required text is missing."""
    lacking = missing(texts, required)
    if lacking:
        raise SystemExit("world: missing English strings:\n  " + "\n  ".join(
            "text %d (%s)" % pair for pair in lacking))
