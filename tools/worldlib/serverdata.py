"""The server data file: what the authentication server sends each client
after its hello (message 23, in pieces) and the client keeps in its
archive as file 10. The content is a settings file (UTF-16 little-endian
text after a byte-order mark, "[Section]" headers, "key=value,value"
lines, CR LF line ends); the world's holds the game's chat filter, the
"ChatFilter" section, whose keys are the words and whose values say what
is done with them ("Censor" or "Suppress", then "Word" for whole words
only).

The wire form: u32 content size, u32 CRC-32 of the content, then the
content compressed. A compressed form exactly as long as the content is
the content itself (the stored form), which is what this writer sends:
written apart from the client's own reader and compressor."""

import struct
import zlib

# Made-up rude words of the world, censored wherever they stand alone.
CHAT_FILTER_WORDS = ("grumbleweed", "snarkwhistle")


def settings_text(sections):
    """sections: [(name, [(key, [values])])] -> the file's bytes."""
    lines = []
    for name, keys in sections:
        lines.append("[%s]" % name)
        for key, values in keys:
            for text in [key] + list(values):
                if any(c in text for c in ',;"=[]\r\n') or text != text.strip():
                    raise ValueError("not a plain settings word: %r" % text)
            lines.append("%s=%s" % (key, ",".join(values)))
        lines.append("")
    return b"\xff\xfe" + "\r\n".join(lines).encode("utf-16-le")


def wire_form(content):
    """The file as the authentication server sends it (stored form)."""
    return struct.pack("<II", len(content), zlib.crc32(content) & 0xFFFFFFFF) + content


def world_content():
    return settings_text([("ChatFilter", [(word, ["Censor", "Word"]) for word in CHAT_FILTER_WORDS])])


def world_server_data():
    return wire_form(world_content())
