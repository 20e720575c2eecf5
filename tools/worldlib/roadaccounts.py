"""The world's accounts beside the demo one, each on a road a first-time
player meets between the login and character select:

  licence  has accepted an older licence than its territory's: the licence
           dialog shows first;
  card     has a matrix card: three of its cells are asked for;
  code     is asked for a one-time code by the portal (the portal stand-in
           asks every "code." address; the code follows from the address);
  pair     has two game accounts to choose from (the stand-in lists two for
           every "pair." address);
  renames  has paid renames left (two bought, one used) and buys a third
           character slot while character select is open.

Each is a line of accounts.txt after the demo account's; world.py serves
them with the options below, and tools/run prints them with what each
road asks of the player (`lines`)."""

import functools
import hashlib
import os
import struct
import sys

PASSWORD = "quill"
# The territory every account of the world is in, and its licence's version
# (the client's licence table); the licence account accepted the one before.
TERRITORY = 2
LICENCE_CURRENT = 23
LICENCE_OLDER = 22
# The matrix card: each cell n (row n / 9, column n % 9) holds a digit.
MATRIX_CELLS = (11, 40, 69)
# The paid-rename account: bought (account feature 89) and used.
RENAMES_BOUGHT = 2
RENAMES_USED = 1
# Seconds after the login that the renames account buys its slot (character
# select is open by then).
SLOT_AFTER_S = 15.0
CODE_MODULUS = 1000000

# (key, e-mail, characters, options)
ACCOUNTS = [
    ("licence", "licence@tarnhollow.test", ["Tamsin Reed"], {"licence": LICENCE_OLDER}),
    ("card", "card@tarnhollow.test", ["Corin Vale"], {"matrix": MATRIX_CELLS}),
    ("code", "code.wren@tarnhollow.test", ["Wren Holt"], {}),
    ("pair", "pair.ash@tarnhollow.test", ["Ash Merrow"], {}),
    ("renames", "renames@tarnhollow.test", ["Brin Otley"],
     {"renames": RENAMES_USED, "paid_renames": RENAMES_BOUGHT, "slot_after": SLOT_AFTER_S}),
]


LICENCE_TEXT = ("Tarnhollow licence agreement. You may play this game for your own enjoyment. "
                "Be fair to other players; do not cheat, harass or sell what the game gives you. "
                "The world's servers may change or end; your account is yours while you keep these terms. "
                "Choose Accept to agree and play, or Decline to log out.")


@functools.lru_cache(maxsize=None)
def licence_text_id(territory=TERRITORY):
    """The string id of a territory's licence text in the client's licence
    table (tools/genconsttables.py): row {territory, version, text id}."""
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    import genconsttables
    row = genconsttables.build()["eula"][territory]
    assert row[0] == territory and row[1] == LICENCE_CURRENT, row
    return row[2]


def by_key(key):
    """(e-mail, password, characters, options) of the account."""
    for k, email, chars, options in ACCOUNTS:
        if k == key:
            return email, PASSWORD, chars, options
    raise KeyError(key)


def card_digit(cell):
    """The digit printed in a cell of the matrix card."""
    return (cell * 7 + 3) % 10


def card_answer(cells=MATRIX_CELLS):
    return "".join(str(card_digit(n)) for n in cells)


def cell_name(cell):
    """A cell as the card labels it: column letter, row digit."""
    return "%s%d" % ("ABCDEFGHI"[cell % 9], cell // 9 + 1)


def user_id(email):
    lower = "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in email)
    return hashlib.sha1(lower.encode("utf-8")).digest()[:16]


def one_time_code(email):
    """The code the portal stand-in asks of a "code." address."""
    return struct.unpack("<I", user_id(email)[:4])[0] % CODE_MODULUS


def lines():
    """accounts.txt's lines of these accounts."""
    return ["%s %s %s" % (email, PASSWORD, ",".join(chars)) for _, email, chars, _ in ACCOUNTS]


def road_texts():
    """What tools/run prints of each account."""
    out = []
    for key, email, _, options in ACCOUNTS:
        if key == "licence":
            what = "accepted an older licence: the licence dialog comes first"
        elif key == "card":
            what = "matrix card: cells %s hold %s" % (
                ", ".join(cell_name(n) for n in options["matrix"]),
                ", ".join(str(card_digit(n)) for n in options["matrix"]))
        elif key == "code":
            what = "one-time code %06d" % one_time_code(email)
        elif key == "pair":
            what = "two game accounts to choose from"
        else:
            what = "%d paid rename left; a slot is bought %d s after the login" % (
                options["paid_renames"] - options["renames"], options["slot_after"])
        out.append("%s (password %s): %s" % (email, PASSWORD, what))
    return out


def main():
    for line in road_texts():
        print(line)


if __name__ == "__main__":
    main()
