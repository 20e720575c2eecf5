"""The forms of the login screen and of character select: the login dialog
stands in the middle of the screen (its account and password fields, the
login and create buttons below them), the other dialogs of the login in the
middle too, the options button in the lower right; character select keeps
its buttons along the bottom edge, its sort and slot count in the top left
corner and its card row along the top.

Controls without anchor letters are centred on their parent, as the form
code places them.
"""

SCREEN = (1024, 768)

LOGIN = (360, 220)
# The login dialog's window: the dialog's look draws its borders inside it
# (14 at the sides, 10 above, 16 below, no caption), so the window is the
# form grown by them; a window of the form's own size left a client 28
# narrower, and the right-anchored create button slid over the login button.
LOGIN_WINDOW = (LOGIN[0] + 28, LOGIN[1] + 26)
LOGIN_CONTROL = (360, 150)
DIALOG = (480, 360)


def _centred(name, size):
    w, h = size
    return (name, (SCREEN[0] - w) // 2, (SCREEN[1] - h) // 2, w, h, "", 0, 0)


FORMS = [
    ("ActFrLogin", SCREEN, [
        _centred("Login", LOGIN_WINDOW),
        _centred("Eula", DIALOG),
        _centred("MatrixCard", DIALOG),
        _centred("ValidationError", DIALOG),
        _centred("ChooseAccount", DIALOG),
        ("OptionsBtn", SCREEN[0] - 140, SCREEN[1] - 48, 120, 28, "RB", 0, 0),
        ("BottomBar", 0, SCREEN[1] - 12, SCREEN[0], 12, "LRB", 0, 0),
    ]),
    ("ActDlgLogin", LOGIN, [
        ("Login", 0, 0, LOGIN_CONTROL[0], LOGIN_CONTROL[1], "LRT", 0, 0),
        ("BtnLogin", 20, 170, 150, 30, "LB", 0, 0),
        ("BtnCreate", 190, 170, 150, 30, "RB", 0, 0),
        # The network diagnostics link, between the fields and the buttons.
        ("BtnNetDiag", 20, 151, 320, 18, "LRB", 0, 0),
    ]),
    ("ActCtlLogin", LOGIN_CONTROL, [
        ("TxtAccount", 20, 8, 320, 20, "LRT", 0, 0),
        ("EditAccount", 20, 30, 320, 24, "LRT", 0, 0),
        ("BtnRemember", 20, 58, 320, 20, "LT", 0, 0),
        ("TxtPassword", 20, 84, 320, 20, "LRT", 0, 0),
        ("EditPassword", 20, 106, 320, 24, "LRT", 0, 0),
    ]),
    ("ActDlgEula", DIALOG, [
        ("TxtTitle", 20, 12, 440, 24, "LRT", 0, 0),
        ("TxtEula", 20, 44, 440, 256, "LRTB", 0, 0),
        ("BtnAccept", 20, 312, 200, 32, "LB", 0, 0),
        ("BtnDecline", 260, 312, 200, 32, "RB", 0, 0),
    ]),
    ("UiCharSelect", SCREEN, [
        ("Sort", 20, 20, 180, 24, "LT", 0, 0),
        ("SlotCount", 20, 64, 200, 24, "LT", 0, 0),
        ("EditAcct", SCREEN[0] - 200, 40, 180, 28, "RT", 0, 0),
        ("CharCreate", 20, SCREEN[1] - 60, 160, 36, "LB", 0, 0),
        ("CharCreateNoChar", 20, SCREEN[1] - 60, 160, 36, "LB", 0, 0),
        ("CharDelete", 200, SCREEN[1] - 60, 160, 36, "LB", 0, 0),
        ("Logout", 380, SCREEN[1] - 60, 160, 36, "LB", 0, 0),
        ("StatusOverride", SCREEN[0] - 360, SCREEN[1] - 56, 160, 28, "RB", 0, 0),
        ("Play", SCREEN[0] - 180, SCREEN[1] - 60, 160, 36, "RB", 0, 0),
        ("PlayNoChar", SCREEN[0] - 180, SCREEN[1] - 60, 160, 36, "RB", 0, 0),
        # The paid rename button beside Log Out (hidden while none is
        # bought), the card row along the top and the info panel on the
        # right, clear of the character on its plate. The card row keeps
        # to the window's top, above the chosen character's head as the
        # stage frames the tallest of them.
        ("CharRename", 560, SCREEN[1] - 60, 160, 36, "LB", 0, 0),
        ("Selector", 240, 8, SCREEN[0] - 480, 100, "T", 0, 0),
        ("Info", SCREEN[0] - 300, 100, 280, 220, "RT", 0, 0),
    ]),
]

# The language-0 texts of the login screen and of character select: the
# login control's labels and box, the login dialog's buttons, character
# select's buttons, slot count, sort control and online statuses.
TEXTS = {
    171: "E-mail",
    172: "Password",
    173: "Log In",
    174: "Create Account",
    82770: "Network Diagnostics",
    175: "Remember my e-mail",
    447: "Create",
    448: "Delete",
    449: "Account",
    450: "Log Out",
    451: "Play",
    41843: "%num2% of %num1% slots used",
    36213: "Sort by",
    33901: "Name",
    33903: "Last played",
    34767: "Kind",
    71971: "Online",
    71968: "Busy",
    71969: "Away",
    71970: "Offline",
}

# The texts character select's info panel, its rename button and the
# login's own dialogs ask for: the name as given, the sex markers (empty in
# English), location, kind, level, an unreadable summary, an instance, two
# professions, none, the first chapter's label; the options button, the
# network wait, the territory label and its rows.
TEXTS.update({
    8: "%str1%",
    # The login dialog's error for an address the e-mail filter refuses,
    # shown with "#" for each character the address may not hold.
    1276: "The e-mail address %str1% cannot be used: it needs a name, one \"@\" and a domain, "
          "of letters, digits and . + - _ (\"#\" marks what it may not hold).",
    10: "",
    11: "",
    455: "Location: %str1%",
    456: "Roleplaying character",
    457: "PvP character",
    458: "Level %num1%",
    460: "This character cannot be read",
    511: "An instance",
    767: "%str1% / %str2%",
    3: "No profession",
    11831: "First Chapter",
    87533: "Rename",
    1345: "Options",
    50513: "Hide the interface",
    342: "Please wait...",
    47364: "Territory",
    47368: "Western lands",
    47369: "Northern lands",
    47759: "Eastern lands",
})

# The texts of the dialogs between the login and character select: the
# licence dialog, the matrix card, the account choice, the one-time code and
# the re-authentication dialog.
TEXTS.update({
    82: "Licence agreement",
    83: "Accept",
    84: "Decline",
    292: "Licence agreement",
    31: "OK",
    58760: "Matrix card",
    58761: "Enter the digits of the cells marked 1, 2 and 3 in that order.",
    61655: "Clear",
    88097: "This portal account holds several game accounts. Choose the one to play.",
    88922: "Enter the one-time code the portal sent you.",
    99707: "Enter the one-time code from your authenticator.",
    100278: "Codes are explained at %str1%.",
    100276: "Code",
    100277: "Remember this computer",
    343: "Log in again",
    344: "Log In",
    345: "Cancel",
})
