#!/usr/bin/env python3
"""Writes the table of the 117 default key bindings of the constant tables.

    genkeybindings.py <output.cpp>

The entry of key code k (a physical key position, 0 to 116) is what the key
remap table delivers when that key is pressed. The real bindings are part of
the game's constant data, which this project does not have; this generator
fixes a placeholder of the right shape once, by rule, so that nothing in the
table is typed in:

  - every key delivers itself (entry k is k),
  - except the function keys F1 to F12 (codes 32 to 43), which deliver the
    numbered command keys 129 to 140 (F1 -> 129),
  - the two extra mouse buttons (codes 110 and 111), which deliver the
    command keys 200 and 201,
  - and the chat's keys: Enter (code 20) opens the chat for typing (136),
    the slash key (code 15) opens it with a "/" typed (192). A focused edit
    still gets the keys themselves.

Every entry fits 16 bits, as the server-stored preference blob requires.
"""

import sys

KEYS = 117
FUNCTION_KEYS = range(32, 44)
FIRST_NUMBERED_COMMAND = 129
MOUSE_BUTTONS = {110: 200, 111: 201}
CHAT_KEYS = {20: 136, 15: 192}


def bindings():
    table = list(range(KEYS))
    for n, key in enumerate(FUNCTION_KEYS):
        table[key] = FIRST_NUMBERED_COMMAND + n
    for key, command in MOUSE_BUTTONS.items():
        table[key] = command
    for key, command in CHAT_KEYS.items():
        table[key] = command
    assert len(table) == KEYS and all(0 <= b <= 0xFFFF for b in table)
    return table


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    rows = []
    table = bindings()
    for start in range(0, KEYS, 12):
        rows.append("    " + " ".join("%d," % b for b in table[start:start + 12]))
    text = ("// Written by tools/genkeybindings.py; do not edit.\n"
            "#include \"const/constkey.h\"\n\n"
            "const uint32_t s_keyDefaultBindings[KEYS] = {\n" + "\n".join(rows) + "\n};\n")
    with open(argv[1], "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
