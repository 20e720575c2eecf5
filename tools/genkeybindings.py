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
  - the keys that walk and pick targets (WALK_KEYS): W and Up forward
    (173), S and Down backward (172), A and Left turn left (162), D and
    Right turn right (163), Q strafe left (145), E strafe right (146),
    R auto-run (183), X turn around (177), Escape cancel (175), Tab the
    next target (149) and the grave accent the nearest (147),
  - the digits 1 to 8 of the top row (codes 49 to 56), which deliver the
    skill-bar slots' command keys 164 to 171 (1 -> slot 0),
  - the chat's keys: Enter (code 20) opens the chat for typing (136),
    the slash key (code 15) opens it with a "/" typed (192). A focused edit
    still gets the keys themselves,
  - Print Screen (code 16) takes a screenshot (174),
  - and O opens and closes the options window (141).

Every entry fits 16 bits, as the server-stored preference blob requires.
"""

import sys

KEYS = 117
FUNCTION_KEYS = range(32, 44)
FIRST_NUMBERED_COMMAND = 129
MOUSE_BUTTONS = {110: 200, 111: 201}
# Key codes: letters are their capitals' codes, arrows 28 down, 29 left,
# 30 right, 31 up; 9 Escape, 17 grave accent, 22 Tab.
WALK_KEYS = {
    ord("W"): 173, 31: 173,
    ord("S"): 172, 28: 172,
    ord("A"): 162, 29: 162,
    ord("D"): 163, 30: 163,
    ord("Q"): 145,
    ord("E"): 146,
    ord("R"): 183,
    ord("X"): 177,
    9: 175,
    22: 149,
    17: 147,
}
SKILL_DIGITS = range(49, 57)
FIRST_SKILL_COMMAND = 164
CHAT_KEYS = {20: 136, 15: 192}
SCREENSHOT_KEYS = {16: 174}
OPTIONS_KEYS = {ord("O"): 141}


def bindings():
    table = list(range(KEYS))
    for n, key in enumerate(FUNCTION_KEYS):
        table[key] = FIRST_NUMBERED_COMMAND + n
    for key, command in MOUSE_BUTTONS.items():
        table[key] = command
    for key, command in WALK_KEYS.items():
        table[key] = command
    for n, key in enumerate(SKILL_DIGITS):
        table[key] = FIRST_SKILL_COMMAND + n
    for key, command in CHAT_KEYS.items():
        table[key] = command
    for key, command in SCREENSHOT_KEYS.items():
        table[key] = command
    for key, command in OPTIONS_KEYS.items():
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
