"""The writers of the world's formats. Each answers the bytes of one file;
the formats' own writers in tools/ do the work, never the client's
readers."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import genkeybindings  # noqa: E402
import mkdnpictures  # noqa: E402
import mkstringfile  # noqa: E402

# The world's own texts, string index 0 on.
TEXTS = [
    "Welcome to Tarnhollow.",
    "The lamps of the harbour are lit.",
    "Choose a character to play.",
    "Create a new character.",
    "Log out",
]


def strings_english():
    """A string file: one record per text, the even ones plain UTF-16 and the
    odd ones packed at seven bits, as the coded-text module reads both."""
    out = bytearray()
    for index, text in enumerate(TEXTS):
        desc = {"text": text} if index % 2 == 0 else {"text": text, "pack": "packed", "bits": 7, "base": 64}
        data, _ = mkstringfile.record(desc)
        out += data
    return bytes(out)


def startup_picture():
    """The start-up picture, 460 x 136, as DXT1 blocks."""
    return mkdnpictures.dxt1_encode(mkdnpictures.scene(460, 136))


def key_bindings():
    """The default key bindings: 117 little-endian u16 entries."""
    table = genkeybindings.bindings()
    return struct.pack("<%dH" % len(table), *table)


def dependency_table(records):
    """The dependency table: u32 0, then per file its file id, its base id,
    the base ids it needs and a 0."""
    words = [0]
    for file_id, base_id, needs in records:
        words += [file_id, base_id] + list(needs) + [0]
    return struct.pack("<%dI" % len(words), *words)


def program_placeholder():
    """The program file's entry: the build's own program is what it names,
    so a start never fetches it; its bytes only mark what it is."""
    return b"Tarnhollow program file of the local world\n"
