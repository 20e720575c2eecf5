#!/usr/bin/env python3
"""The world's two sound set-up files: the category profile and the reverb
preset profile, UTF-16 text profiles (a byte-order mark, "[section]" lines,
"key=value" lines with list items joined by ",", CR LF line ends).

Every section of the category profile is a category; its name (at most seven
characters) gives the key that sound records and scripts name it by. Two keys
are fixed: "default" is the category of sounds that name none or an unknown
one, "music" the category of every music stream. Every section of the reverb
profile is one preset, in order.

    sndprofiles.py DIR   writes categories.ini, reverb.ini and expected.txt
                         (one "category|reverb SECTION KEY INDEX VALUE" line
                         per value written) into DIR
"""

import os
import sys

# (name, {key: value}) in file order.
CATEGORIES = [
    ("default", {"Volume": 0, "Effects": -10000, "MinSounds": 4, "MaxSounds": 8, "SoundType": 1, "3DMode": 0}),
    ("music", {"Volume": -200, "Effects": -10000, "MinSounds": 1, "MaxSounds": 2, "SoundType": 3, "3DMode": 0}),
    ("ambient", {"Volume": -300, "Effects": -1500, "MinSounds": 2, "MaxSounds": 6, "SoundType": 0, "3DMode": 1}),
    ("effects", {"Volume": 0, "Effects": -600, "MinSounds": 6, "MaxSounds": 16, "SoundType": 1, "3DMode": 2}),
    ("footstp", {"Volume": -400, "Effects": -900, "MinSounds": 2, "MaxSounds": 8, "SoundType": 1, "3DMode": 2}),
    ("ui", {"Volume": 0, "Effects": -10000, "MinSounds": 2, "MaxSounds": 4, "SoundType": 2, "3DMode": 0}),
    ("voice", {"Volume": 0, "Effects": -2000, "MinSounds": 1, "MaxSounds": 3, "SoundType": 4, "3DMode": 1}),
]

# The fixed keys of the two categories every world needs.
FIXED_KEYS = {"default": 0xD2FA8D3F, "music": 0x300A2B5B}

# Reverb keys: (name, list items, integer, minimum, maximum).
REVERB_KEYS = [
    ("RoomEffect", 1, True, -10000, 0),
    ("RoomEffectHF", 1, True, -10000, 0),
    ("RoomEffectLF", 1, True, -10000, 0),
    ("RoomRolloffFactor", 1, False, 0, 10),
    ("DecayTime", 1, False, 0.1, 20.1),
    ("DecayHFRatio", 1, False, 0.1, 2),
    ("DecayLFRatio", 1, False, 0.1, 2),
    ("Reflections", 1, True, -10000, 1000),
    ("ReflectionsDelay", 1, False, 0, 0.3),
    ("ReflectionsPan", 3, False, -1, 1),
    ("EchoTime", 1, False, 0.075, 0.25),
    ("EchoDepth", 1, False, 0, 1),
    ("ModulationTime", 1, False, 0.04, 4),
    ("ModulationDepth", 1, False, 0, 1),
    ("Reverb", 1, True, -10000, 2000),
    ("ReverbDelay", 1, False, 0, 1),
    ("ReverbPan", 3, False, -1, 1),
    ("EnvironmentDiffusion", 1, False, 0, 1),
    ("AirAbsorptionHF", 1, False, -100, 0),
]

# (name, {key: value or [items]}) in file order; keys left out take the
# reader's defaults.
REVERB = [
    ("open", {"RoomEffect": -1000, "RoomEffectHF": -100, "DecayTime": 1.49, "Reverb": -1200,
              "EnvironmentDiffusion": 1.0}),
    ("harbour", {"RoomEffect": -1100, "RoomEffectHF": -1700, "RoomEffectLF": -200, "DecayTime": 2.8,
                 "DecayHFRatio": 0.55, "Reflections": -1500, "ReflectionsDelay": 0.02, "Reverb": -600,
                 "ReverbDelay": 0.03, "ReverbPan": [0.25, 0, -0.5], "EchoDepth": 0.2,
                 "EnvironmentDiffusion": 0.8, "AirAbsorptionHF": -8}),
    ("hall", {"RoomEffect": -1000, "RoomEffectHF": -500, "DecayTime": 3.9, "DecayHFRatio": 0.7,
              "Reflections": -1230, "ReflectionsDelay": 0.02, "Reverb": 250, "ReverbDelay": 0.029,
              "EnvironmentDiffusion": 1.0}),
    ("cave", {"RoomEffect": -1000, "DecayTime": 2.91, "DecayHFRatio": 1.3, "Reflections": -602,
              "ReflectionsDelay": 0.015, "ReflectionsPan": [0, 0.5, 0], "Reverb": -302, "ReverbDelay": 0.022,
              "ModulationTime": 0.5, "ModulationDepth": 0.3, "EnvironmentDiffusion": 1.0}),
    ("forest", {"RoomEffect": -2500, "RoomEffectHF": -3300, "DecayTime": 1.49, "DecayHFRatio": 0.54,
                "Reflections": -2560, "ReflectionsDelay": 0.162, "Reverb": -613, "ReverbDelay": 0.088,
                "EchoTime": 0.125, "EchoDepth": 1.0, "EnvironmentDiffusion": 0.79}),
]


def category_key(name):
    """The 32-bit key of a category name: per character a digit and a
    multiplier (23 for 'a'..'z', whose digits skip a few letters; 1 and
    digit 0 for anything else), the name padded with zeros to seven."""
    chars = name.encode("latin-1")[:7].ljust(7, b"\0")
    value = 0
    for c in reversed(chars):
        if ord("a") <= c <= ord("z"):
            d = c - ord("a")
            d -= (c >= ord("k")) + (c >= ord("v")) + 4 * (c == ord("v")) + (c >= ord("z")) + (c == ord("z"))
            value = d + 23 * value
        else:
            value = 0 + 1 * value
    return (0x30000000 + value) & 0xFFFFFFFF


def text_bytes(sections):
    """A text profile: U+FEFF, then per section its header and key lines,
    CR LF line ends, a blank line after each section; UTF-16LE."""
    lines = []
    for name, keys in sections:
        lines.append("[%s]" % name)
        for key, value in keys.items():
            items = value if isinstance(value, list) else [value]
            lines.append("%s=%s" % (key, ",".join(number(v) for v in items)))
        lines.append("")
    return ("\ufeff" + "\r\n".join(lines) + "\r\n").encode("utf-16-le")


def number(value):
    return str(value) if isinstance(value, int) else repr(float(value))


def check():
    """The content's own rules, checked at every build."""
    for name, keys in CATEGORIES:
        if len(name) > 7 or not name.isascii():
            raise ValueError("category name %r: at most seven ASCII characters" % name)
        if not 0 <= keys["SoundType"] <= 4 or not 0 <= keys["3DMode"] <= 2:
            raise ValueError("category %s: sound type or 3D mode out of range" % name)
    keys = [category_key(name) for name, _ in CATEGORIES]
    if len(set(keys)) != len(keys):
        raise ValueError("two categories share a key")
    for name, key in FIXED_KEYS.items():
        if category_key(name) != key:
            raise ValueError("category %s: key %#010x, not %#010x" % (name, category_key(name), key))
        if name not in dict(CATEGORIES):
            raise ValueError("no category %s" % name)
    known = {k[0]: k for k in REVERB_KEYS}
    for name, values in REVERB:
        for key, value in values.items():
            _, items, integer, low, high = known[key]
            value = value if isinstance(value, list) else [value]
            if len(value) != items or any(not low <= v <= high for v in value):
                raise ValueError("preset %s: %s=%r out of range" % (name, key, value))
            if integer and any(not isinstance(v, int) for v in value):
                raise ValueError("preset %s: %s is an integer" % (name, key))


def categories():
    check()
    return text_bytes(CATEGORIES)


def reverb():
    check()
    return text_bytes(REVERB)


def expected():
    """What a reader finds: one line per value written."""
    out = []
    for kind, sections in (("category", CATEGORIES), ("reverb", REVERB)):
        for name, keys in sections:
            for key, value in keys.items():
                for index, v in enumerate(value if isinstance(value, list) else [value]):
                    out.append("%s %s %s %d %s" % (kind, name, key, index, number(v)))
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 1:
        sys.exit(__doc__)
    folder = argv[0]
    for name, data in (("categories.ini", categories()), ("reverb.ini", reverb()),
                       ("expected.txt", expected().encode("ascii"))):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])
